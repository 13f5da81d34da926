// A device library that is no COM server: it exports no DllGetClassObject.
extern "C" int NoServerAnswer() {
    return 42;
}
