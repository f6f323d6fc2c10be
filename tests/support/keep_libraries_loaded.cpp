// Linked into the programs of a build with AddressSanitizer: every library
// stays loaded until the process ends. A library unloaded at exit (a Qt
// plugin, the GL driver) takes its globals with it while they still point at
// what it allocated, and the leak check then reports all of that as lost;
// kept loaded, its globals are searched like any other, so a real leak of
// our own or of theirs is still reported.

extern "C" int dlclose(void *)
{
    return 0;
}
