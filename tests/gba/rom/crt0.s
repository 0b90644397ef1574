@ Start-up code of the test viewer ROM: branch over the cartridge header, give the CPU a stack,
@ copy .data from ROM, clear .bss, then run main; no BIOS or SDK is needed.
    .section .crt0, "ax"
    .arm
    .global _start
_start:
    b       start_code
    .space  188                 @ the rest of the 192-byte header; the emulator needs no logo

start_code:
    mov     r0, #0x12           @ IRQ mode gets its own small stack
    msr     cpsr_c, r0
    ldr     sp, =0x03007FA0
    mov     r0, #0x1F           @ system mode runs the program
    msr     cpsr_c, r0
    ldr     sp, =0x03007F00

    ldr     r0, =__data_load
    ldr     r1, =__data_start
    ldr     r2, =__data_end
copy_data:
    cmp     r1, r2
    ldrlo   r3, [r0], #4
    strlo   r3, [r1], #4
    blo     copy_data

    ldr     r1, =__bss_start
    ldr     r2, =__bss_end
    mov     r3, #0
clear_bss:
    cmp     r1, r2
    strlo   r3, [r1], #4
    blo     clear_bss

    ldr     r0, =main
    mov     lr, pc
    bx      r0
halt:
    b       halt
    .pool
