// A library of a name no system has, put beside a test program as a
// library planted beside the tool would be: loading it shows that the
// program's folder is searched.
extern "C" __declspec(dllexport) int PlantedLibraryWasLoaded() { return 1; }
