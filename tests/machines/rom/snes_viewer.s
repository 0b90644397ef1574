; SNES viewer: copies a prepared video memory image, colour memory and sprite table into the PPU
; during forced blank, sets the PPU registers from a table, then shows the screen for good.
; The data files come from the test (snes_screen.cpp) through .incbin.
.setcpu "65816"
.smart -

.segment "CODE"
Reset:
  sei
  clc
  xce                   ; native mode
  rep #$10
  sep #$20
  .a8
  .i16
  ldx #$1FFF
  txs
  lda #$80
  sta $2100             ; forced blank while memory is written
  stz $4200             ; no interrupts
  lda #$80
  sta $2115             ; video memory address steps after the high byte
  ldx #$0000
  stx $2116
  ; Video memory: two 32 KiB halves, words through $2118/$2119 (DMA mode 1).
  lda #$01
  ldy #$18
  jsr SetDma
  ldx #.loword(VramLow)
  lda #^VramLow
  ldy #$8000
  jsr RunDma
  ldx #.loword(VramHigh)
  lda #^VramHigh
  ldy #$8000
  jsr RunDma
  ; Colour memory: 512 bytes through $2122.
  stz $2121
  lda #$00
  ldy #$22
  jsr SetDma
  ldx #.loword(Cgram)
  lda #^Cgram
  ldy #512
  jsr RunDma
  ; Sprite table: 544 bytes through $2104.
  stz $2102
  stz $2103
  lda #$00
  ldy #$04
  jsr SetDma
  ldx #.loword(Oam)
  lda #^Oam
  ldy #544
  jsr RunDma
  jsr SetRegisters
  lda #$0F
  sta $2100             ; screen on, full brightness
Forever:
  bra Forever

; DMA channel 0: transfer mode in A, B-bus register (low byte of $21xx) in Y.
SetDma:
  sta $4300
  tya
  sta $4301
  rts

; DMA channel 0 from bank A, address X, Y bytes.
RunDma:
  stx $4302
  sta $4304
  sty $4305
  lda #$01
  sta $420B
  rts

; Registers: pairs of (low byte of $21xx, value), written in order (scroll registers take two).
SetRegisters:
  ldx #$0000
@next:
  cpx #(RegistersEnd - Registers)
  beq @done
  rep #$20
  .a16
  lda Registers,x
  and #$00FF
  tay
  sep #$20
  .a8
  lda Registers+1,x
  sta $2100,y
  inx
  inx
  bra @next
@done:
  rts

Registers:
  .incbin "registers.bin"
RegistersEnd:

EmptyVector:
  rti

.segment "VRAMLO"
VramLow:
  .incbin "vram.bin", 0, $8000
.segment "VRAMHI"
VramHigh:
  .incbin "vram.bin", $8000, $8000
.segment "TABLES"
Cgram:
  .incbin "cgram.bin"
Oam:
  .incbin "oam.bin"

; LoROM header at $FFC0; the test fills in the checksum after linking.
.segment "HEADER"
  .byte "VELBRIX SCREEN TEST  " ; 21 bytes of title
  .byte $20             ; LoROM, slow ROM
  .byte $00             ; ROM only
  .byte $07             ; 128 KiB
  .byte $00             ; no RAM
  .byte $01             ; North America
  .byte $00             ; developer
  .byte $00             ; version
  .word $FFFF, $0000    ; checksum complement, checksum
  ; native mode vectors: unused, COP, BRK, ABORT, NMI, unused, IRQ
  .word 0, 0, EmptyVector, EmptyVector, EmptyVector, EmptyVector, 0, EmptyVector
  ; emulation mode vectors: unused, unused, COP, unused, ABORT, NMI, RESET, IRQ/BRK
  .word 0, 0, EmptyVector, 0, EmptyVector, EmptyVector, Reset, EmptyVector
