// The least a program start costs: a C++ program that does nothing.
int main() {
    return 0;
}
