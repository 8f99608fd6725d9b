/* The edge tables, main.cpp's only data, alone on whole pages at the start
   of the data, as if the reference, which has no tables but is linked with
   this script too, had pages put in before its own: every page after them
   holds what it holds in the reference, and faults as often. The default
   script's .data, the first section after RELRO, keeps main.cpp's data
   alone; the libraries' data follows it from the next page, here, as -T
   statements take their input sections first. The patterns are the default
   .data's but for .data.rel.ro*, which stays in RELRO. table-pages-lld.ld
   does the same for lld. */
SECTIONS
{
  .data : ALIGN(CONSTANT(MAXPAGESIZE))
  {
    EXCLUDE_FILE(*main.cpp.o *.ltrans.o) *(.data .data.[!r]* .data.r[!e]* .data.re[!l]* .data.rel .data.rel[!.]*
                               .data.rel.[!r]* .data.rel.r[!o]* .gnu.linkonce.d.*)
  }
}
INSERT AFTER .data;
