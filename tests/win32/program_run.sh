# Sourced by the tests of strovane.exe under wine. run: runs $program
# through $runner with the given arguments, its lines without Windows' CR in
# out.txt and err.txt, its exit status in $status. fail: says what failed,
# with both streams, and ends the test.
run() {
  status=0
  "$runner" "$program" "$@" >out.crlf 2>err.crlf || status=$?
  tr -d '\r' <out.crlf >out.txt
  tr -d '\r' <err.crlf >err.txt
}
fail() { echo "FAIL: $*"; echo "--- stdout"; cat out.txt; echo "--- stderr"; cat err.txt; exit 1; }
