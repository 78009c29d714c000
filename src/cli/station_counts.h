// A station's counts of its compressed images: a gzip or bzip2 image records
// no length, so each card's run would unpack it twice, once to count it and
// once to write it. The station counts each such image once, while the file
// stays as it was counted, and hands the count to every card's run
// (--counted-length, counted_lengths.h).
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace cli {

class StationCounts {
public:
    // images: the run's image paths (empty ones name no image); said gets a
    // line for each count made, before it is made.
    StationCounts(std::vector<std::filesystem::path> images, std::function<void(const std::string&)> said);

    // The words for a card's run: "--counted-length", LENGTH:SIZE:MODIFIED:PATH
    // for each compressed image, counted now unless counted already as it is.
    std::vector<std::string> Words();

    // The run's image paths.
    const std::vector<std::filesystem::path>& Images() const { return m_images; }

private:
    std::vector<std::filesystem::path> m_images;
    std::function<void(const std::string&)> m_said;
};

} // namespace cli
