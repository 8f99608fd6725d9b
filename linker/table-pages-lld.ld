/* table-pages-gnu.ld, placed for lld: first in the data after RELRO, so that
   the libraries' data stays beside the glibc sections lld puts ahead of it.
   GNU ld has no .got.plt to place it after, and so refuses this one. */
SECTIONS
{
  .data :
  {
    HIDDEN(marvolen_tables_start = .);
    *main.cpp.o(.data .data.*)
    . = marvolen_tables_start + ALIGN(. - marvolen_tables_start, CONSTANT(MAXPAGESIZE));
  }
}
INSERT AFTER .got.plt;
