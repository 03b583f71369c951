// A C++ program that does nothing: its start-up and exit are what a command-line tool costs before
// it does any work. scripts/bench.sh sets kolt2ctl's wall time against it.
int main() {
  return 0;
}
