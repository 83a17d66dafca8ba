// The terminal program. The update pass arrives with the application layer.
int main() { return 0; }
