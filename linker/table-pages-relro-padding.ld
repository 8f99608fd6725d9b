/* table-pages-lld.ld for lld 18 and later, which end RELRO with a
   .relro_padding section of their own: the tables go right after it, first
   in the data, from a page of their own, as in table-pages-lld.ld. Linkers
   without one refuse this script. */
SECTIONS
{
  .data : ALIGN(CONSTANT(MAXPAGESIZE))
  {
    HIDDEN(marvolen_tables_start = .);
    *main.cpp.o(.data .data.*)
    . = marvolen_tables_start + ALIGN(. - marvolen_tables_start, CONSTANT(MAXPAGESIZE));
  }
}
INSERT AFTER .relro_padding;
