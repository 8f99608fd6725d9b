/* The edge tables, main.cpp's only data, padded to whole pages first in the
   data after RELRO, as table-pages-gnu.ld lays them out for GNU ld: what
   follows them holds what it holds in the reference. lld keeps its own
   .data as one section, so the padding is inside it. GNU ld has no
   .got.plt to place this after, and so refuses this one. The section starts
   on a page too: lld starts a segment where the one before it ends within
   its page, and the tables' first page would hold the end of RELRO. */
SECTIONS
{
  .data : ALIGN(CONSTANT(MAXPAGESIZE))
  {
    HIDDEN(marvolen_tables_start = .);
    *main.cpp.o(.data .data.*)
    . = marvolen_tables_start + ALIGN(. - marvolen_tables_start, CONSTANT(MAXPAGESIZE));
  }
}
INSERT AFTER .got.plt;
