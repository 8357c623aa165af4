// Does nothing; exists for the version block and icon it carries.
int main() { return 0; }
