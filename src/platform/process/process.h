// What the command line needs of the process it runs in: its arguments as
// UTF-8, standard output and error that reach the person who started it,
// and two questions about files and streams.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace platform::process {

class ChildStream;

// From now on libraries are loaded from the system's own folder only, never
// from the program's folder or the current one: called first thing, so that
// a run with an administrator's rights loads no library that was put beside
// the program. On Linux, whose loader looks in neither folder, it does
// nothing.
void LoadLibrariesFromSystemOnly();

// The program's arguments, argv[0] included, as UTF-8. On Windows they are
// read from the system's UTF-16 command line, so that any file name comes
// through; argc and argv are what main received.
std::vector<std::string> Arguments(int argc, char** argv);

// Makes standard output and error reach the console the program was started
// from. A window program on Windows starts without them; on Linux they are
// there already. On Windows the console then takes UTF-8 (file names of any
// language) and escape sequences, where it can, until the program ends; and
// the system shows no box of its own when a card is pulled during a read
// ("No disk"), which would hold a station until someone clicked it: the run
// reports the failed read itself.
void UseStartingConsole();

// Whether stream is a terminal (a console), where a line can be rewritten:
// on Windows only a console that takes escape sequences; the classic one
// gets plain lines, as a file does.
bool IsTerminal(std::FILE* stream);

// Whether the file at path (UTF-8) can be written: an existing file that is
// not read-only, or a new file in a folder that can be written.
bool CanWriteFile(const std::string& path);

// From now on an interrupt (Ctrl+C, or SIGTERM on Linux) no longer ends the
// program but is noted, for a program that ends its work in good order.
void CatchInterrupts();
bool Interrupted();

// This process's number, as the system knows it.
unsigned long ProcessId();

// The full path of this program's file, however long.
std::u16string ProgramPath();

// Starts this same program again, with args after its name, with the
// rights of an administrator: Windows asks the person at the screen first
// (and false is returned when they say no, or it cannot start). On Linux,
// where the disk service asks for rights as a card is opened, it is never
// needed and does nothing.
bool StartAsAdministrator(const std::vector<std::string>& args);

// Another run of this same program, with its own arguments, its standard
// output and error coming back through pipes. Several run at once, each
// with its own memory (transfer buffers included).
class ChildProgram {
public:
    // args are the words after the program's name. When it cannot be
    // started, Started() is false and error says why. apartFromInterrupts:
    // a Ctrl+C at the terminal does not reach it (it finishes its card).
    // streams: open streams it gets as its passed streams 0, 1, ...
    // (child_stream.h), in this order.
    ChildProgram(const std::vector<std::string>& args, std::string* error, bool apartFromInterrupts = false,
                 const std::vector<const ChildStream*>& streams = {});
    ~ChildProgram();  // waits for it
    ChildProgram(const ChildProgram&) = delete;
    ChildProgram& operator=(const ChildProgram&) = delete;

    bool Started() const;
    // The next piece of what it wrote to its standard output or error;
    // empty once it has closed that stream.
    std::string ReadOutput();
    std::string ReadError();
    // Waits for it to end and gives its exit status (-1 when it did not
    // start or a signal ended it).
    int Wait();
    // The signal that ended it, once waited for; 0 when it exited by itself.
    int KilledBy() const;

private:
    struct Pipes;
    std::unique_ptr<Pipes> m_pipes;
};

} // namespace platform::process
