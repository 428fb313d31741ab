# Sourced by tools/build.sh and tools/test.sh: the heaps of the programs they start (compilers,
# test programs) on transparent huge pages, where the system gives them only on request. A clang
# unit takes about ten thousand page faults instead of some forty thousand. Measured on samples
# of units compiled in pairs with and without it: clang (sanitizer build) about a fifth less
# processor time; g++ (release build), which keeps most of its memory in pages it maps itself,
# little (from 7% less to 3% more in two samples); peak memory unchanged. The release suite took
# about two fifths fewer page faults and an eighth less user time (the heavy drawing tests about
# a quarter); the sanitized programs' allocator does not use it. Settings the caller gave are
# kept, a choice of huge pages too.
case ":${GLIBC_TUNABLES:-}:" in
  *:glibc.malloc.hugetlb=*) ;;
  *) export GLIBC_TUNABLES="${GLIBC_TUNABLES:+$GLIBC_TUNABLES:}glibc.malloc.hugetlb=1" ;;
esac
