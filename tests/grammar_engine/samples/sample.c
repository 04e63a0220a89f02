/*
 * Tokenizer input that packs common C constructs into few lines; editing it changes the tokens its
 * fixture must match.
 */
#include <stdio.h>
#define MAX(a, b) ((a) > (b) ? (a) : (b))
/* A block comment */
typedef struct point { int x, y; } point;
static const char *names[] = {"one", "two", NULL};
int main(int argc, char **argv) {
  unsigned long n = 0x1Fu + 'c' + 3.5e2;
  for (int i = 0; i < argc; ++i) printf("%s\n", argv[i]);  // line comment
  return MAX(n, 2) ? 0 : 1;
}
