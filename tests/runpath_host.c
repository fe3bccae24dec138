/* A program whose run path is a folder beside it ($ORIGIN/lib): the loader looks there first for
   the libraries it needs. */
int main(void) {
  return 0;
}
