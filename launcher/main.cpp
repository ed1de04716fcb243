#include <cstdio>

int main() {
  std::puts("quilsrv: the service launcher is not built yet.");
  return 0;
}
