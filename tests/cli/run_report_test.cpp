// The lines a headless run prints, and the outcome that decides its exit
// status, on in-memory streams standing for standard output and error.
#include "cli/run_report.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace {

// Two memory streams and their text.
class Streams {
public:
    // The memory streams are opened in the initializers of out and err. These are declared after
    // the buffer pointers and sizes, so those members are already set when open_memstream receives
    // their addresses.
    Streams() : out(open_memstream(&m_out, &m_outSize)), err(open_memstream(&m_err, &m_errSize)) {}
    // The streams are closed before their buffers are freed, because open_memstream leaves the
    // final buffer for the caller to free.
    ~Streams() {
        std::fclose(out);
        std::fclose(err);
        std::free(m_out);
        std::free(m_err);
    }
    // fflush brings the buffer pointer and size up to date, so the text returned includes
    // everything written so far.
    std::string Out() { std::fflush(out); return std::string(m_out, m_outSize); }
    std::string Err() { std::fflush(err); return std::string(m_err, m_errSize); }

private:
    char* m_out = nullptr;
    char* m_err = nullptr;
    std::size_t m_outSize = 0, m_errSize = 0;

public:
    std::FILE* out;
    std::FILE* err;
};

TEST(RunReport, OnATerminalTheProgressRewritesOneLineThatAMessageEnds) {
    Streams s;
    cli::RunReport report(s.out, s.err, /*terminal=*/true);
    // Each new value is written after a carriage return, first with three trailing spaces and then
    // bare. A value equal to the one shown adds nothing.
    report.Progress(u"  50 %");
    report.Progress(u"  50 %");  // shown again by a later exchange: no new output
    report.Progress(u"  100 %");
    // The message box ends the progress line on standard output with a newline. The notice itself
    // goes to standard error.
    report.MessageBox(u"Fusing image done", u"NOTICE");
    // An empty progress value adds nothing to the output.
    report.Progress(u"");  // the completed run empties it
    report.Finish();
    EXPECT_EQ(s.Out(), "\rrootfs:  50 %   \rrootfs:  50 %\rrootfs:  100 %   \rrootfs:  100 %\n");
    EXPECT_EQ(s.Err(), "NOTICE: Fusing image done\n");
    EXPECT_EQ(report.GetOutcome(), cli::RunReport::Outcome::done);
}

// Without a terminal, an empty range prints nothing and an unchanged range is not printed again.
// Progress values come out as whole lines.
TEST(RunReport, ElsewhereEveryValueIsAWholeLineAndRangesArePrintedWhenTheyChange) {
    Streams s;
    cli::RunReport report(s.out, s.err, /*terminal=*/false);
    report.Range("bootloader", u"", u"", u"");
    report.Range("bootloader", u"129998", u"131069", u"E");
    report.Range("bootloader", u"129998", u"131069", u"E");
    report.Range("kernel", u"121806", u"125712", u"E");
    report.Progress(u"  50 %");
    report.Progress(u"  100 %");
    report.Range("bootloader", u"", u"", u"");
    report.Range("bootloader", u"129998", u"131069", u"E");  // set again after being emptied
    report.Finish();
    EXPECT_EQ(s.Out(),
              "bootloader: 129998 to 131069 on drive E\n"
              "kernel: 121806 to 125712 on drive E\n"
              "rootfs:  50 %\n"
              "rootfs:  100 %\n"
              "bootloader: 129998 to 131069 on drive E\n");
    EXPECT_EQ(s.Err(), "");
    // Ranges and progress alone do not count as a fused run, so the outcome stays nothingFused.
    EXPECT_EQ(report.GetOutcome(), cli::RunReport::Outcome::nothingFused);
}

TEST(RunReport, AnyOtherBoxIsAnErrorLineAndDecidesTheOutcomeWhenItCounts) {
    Streams s;
    cli::RunReport report(s.out, s.err, false);
    // A box passed with counts false is still printed, but it leaves the outcome as it was.
    report.MessageBox(u"Choose SDMMC card drive", u"ERROR", /*counts=*/false);
    EXPECT_EQ(report.GetOutcome(), cli::RunReport::Outcome::nothingFused);
    // A box with any other title is printed as an ERROR line, with its CRLF joined by a single
    // space, and the outcome becomes failed.
    report.MessageBox(u"The file could not be read.\r\nfile: a.img", u"Strovane");
    EXPECT_EQ(report.GetOutcome(), cli::RunReport::Outcome::failed);
    report.MessageBox(u"Fusing image done", u"NOTICE");  // a failure stays a failure
    EXPECT_EQ(report.GetOutcome(), cli::RunReport::Outcome::failed);
    EXPECT_EQ(s.Err(),
              "ERROR: Choose SDMMC card drive\n"
              "ERROR: The file could not be read. file: a.img\n"
              "NOTICE: Fusing image done\n");
}

// A diagnostic is written without a newline. Repeated diagnostics run on in the same line. The
// next report line, a range here, first ends it. A trailing diagnostic is ended by the later box
// or by Finish.
TEST(RunReport, ADiagnosticStaysOnItsLineUntilALineOfTheReportEndsIt) {
    for (const bool terminal : {false, true}) {
        Streams s;
        cli::RunReport report(s.out, s.err, terminal);
        report.Diagnostic(u"Something wrong!");
        report.Diagnostic(u"Something wrong!");
        report.Range("kernel", u"121806", u"125712", u"E");
        report.Diagnostic(u"Error = 5,");
        report.MessageBox(u"Can not read image file", u"ERROR");
        report.Finish();
        EXPECT_EQ(s.Out(), "Something wrong!Something wrong!\nkernel: 121806 to 125712 on drive E\nError = 5,\n");
        EXPECT_EQ(s.Err(), "ERROR: Can not read image file\n");
    }
}

} // namespace
