/* The edge tables, main.cpp's only data, padded to a whole number of pages
   after the libraries' data: what follows them, .bss above all, then sits at
   the page offsets it has without the tables, and faults as often. The size
   is rounded from a start symbol, as lld reads "." here as an address and
   GNU ld as an offset into the section. */
SECTIONS
{
  .data :
  {
    HIDDEN(marvolen_tables_start = .);
    *main.cpp.o(.data .data.*)
    . = marvolen_tables_start + ALIGN(. - marvolen_tables_start, CONSTANT(MAXPAGESIZE));
  }
}
INSERT BEFORE .bss;
