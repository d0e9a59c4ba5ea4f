/* The stubs every call into another library goes through, and the code run when the library is loaded,
   go right before the code an engine runs (engine_code.order puts it first in .text): at the end of .text
   they kept another stretch of cold code in memory. */
SECTIONS {
  .init : { KEEP(*(SORT_NONE(.init))) }
  .plt : { *(.plt) }
} INSERT BEFORE .text;
