/* The edge tables, main.cpp's only data, alone on whole pages at the start
   of the data, as if the reference, which has no tables but is linked with
   this script too, had pages put in before its own: every page after them
   holds what it holds in the reference, and faults as often. This .data
   takes main.cpp's data, then, from the next page, the libraries', as -T
   statements take their input sections first; the default script's .data,
   left empty, is dropped. It is the one .data, as it must be: valgrind
   reads no debug information of a program with two, and so names none of
   its functions. The patterns are the default .data's but for
   .data.rel.ro*, which stays in RELRO. table-pages-lld.ld does the same
   for lld. */
SECTIONS
{
  .data : ALIGN(CONSTANT(MAXPAGESIZE))
  {
    *main.cpp.o(.data .data.[!r]* .data.r[!e]* .data.re[!l]* .data.rel .data.rel[!.]*
                .data.rel.[!r]* .data.rel.r[!o]* .gnu.linkonce.d.*)
    *.ltrans.o(.data .data.[!r]* .data.r[!e]* .data.re[!l]* .data.rel .data.rel[!.]*
               .data.rel.[!r]* .data.rel.r[!o]* .gnu.linkonce.d.*)
    . = ALIGN(CONSTANT(MAXPAGESIZE));
    *(.data .data.[!r]* .data.r[!e]* .data.re[!l]* .data.rel .data.rel[!.]*
      .data.rel.[!r]* .data.rel.r[!o]* .gnu.linkonce.d.*)
  }
}
INSERT AFTER .data;
