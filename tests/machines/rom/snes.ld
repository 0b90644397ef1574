# LoROM of four 32 KiB banks: the program and header, the two halves of video memory, the tables.
MEMORY {
  BANK0: start = $008000, size = $8000, fill = yes, fillval = $FF, file = %O;
  BANK1: start = $018000, size = $8000, fill = yes, fillval = $FF, file = %O;
  BANK2: start = $028000, size = $8000, fill = yes, fillval = $FF, file = %O;
  BANK3: start = $038000, size = $8000, fill = yes, fillval = $FF, file = %O;
}
SEGMENTS {
  CODE:   load = BANK0, type = ro;
  HEADER: load = BANK0, type = ro, start = $00FFC0;
  VRAMLO: load = BANK1, type = ro;
  VRAMHI: load = BANK2, type = ro;
  TABLES: load = BANK3, type = ro;
}
