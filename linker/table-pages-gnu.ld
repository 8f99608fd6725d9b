/* The edge tables, main.cpp's only data, padded to a whole number of pages:
   what follows them, .bss above all, then sits at the page offsets it has in
   the reference, which has no tables but is linked with this script too, and
   faults as often. The size is rounded from a start symbol, as lld reads "."
   here as an address and GNU ld as an offset. For GNU ld: after the
   libraries' data. table-pages-lld.ld is this script with the place lld
   wants, before the libraries' data, which keeps them beside what lld puts
   ahead of them. */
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
