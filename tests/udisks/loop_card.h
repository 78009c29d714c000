// A 64 MiB card for the disk-service tests: an image file in the test's
// folder behind a loop device that root sets up (so that the test user has
// no rights to its node), optionally with one partition that holds an ext2
// file system. The loop device is detached at the end.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <string>

namespace udisks_test {

inline constexpr std::uint64_t kCardSectors = 131072;
inline constexpr std::uint64_t kPartitionStart = 2048;     // sectors
inline constexpr std::uint64_t kPartitionSectors = 40960;  // 20 MiB

class LoopCard {
public:
    LoopCard(const QString& folder, bool withPartition);
    ~LoopCard();
    LoopCard(const LoopCard&) = delete;
    LoopCard& operator=(const LoopCard&) = delete;

    const std::string& WhyNot() const { return m_whyNot; }
    const std::string& Name() const { return m_name; }            // "loop3"
    std::string DevicePath() const { return "/dev/" + m_name; }
    std::string PartitionName() const { return m_name + "p1"; }
    // What the card holds now, read from its image file.
    QByteArray Bytes() const;

private:
    QString m_file;
    std::string m_name;
    std::string m_whyNot;
};

} // namespace udisks_test
