#include "udisks/loop_card.h"

#include "udisks/commands.h"

#include <QFile>

namespace udisks_test {
namespace {

// A DOS partition table with one Linux partition.
QByteArray MasterBootRecord() {
    QByteArray sector(512, '\0');
    auto put32 = [&](int at, std::uint32_t value) {
        for (int i = 0; i < 4; ++i)
            sector[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    };
    sector[0x1BE + 4] = static_cast<char>(0x83);
    put32(0x1BE + 8, kPartitionStart);
    put32(0x1BE + 12, kPartitionSectors);
    sector[510] = static_cast<char>(0x55);
    sector[511] = static_cast<char>(0xAA);
    return sector;
}

} // namespace

LoopCard::LoopCard(const QString& folder, bool withPartition) : m_file(folder + "/card.img") {
    QFile card(m_file);
    if (!card.open(QIODevice::WriteOnly) || !card.resize(static_cast<qint64>(kCardSectors * 512)) ||
        (withPartition && card.write(MasterBootRecord()) != 512)) {
        m_whyNot = "cannot make the card's image file";
        return;
    }
    card.close();
    if (withPartition) {
        const CommandResult made =
            RunCommand(FindProgram("mkfs.ext2"), {"-q", "-F", "-b", "1024", "-E", QString("offset=%1").arg(kPartitionStart * 512),
                                                  m_file, QString::number(kPartitionSectors / 2)});
        if (made.status != 0) {
            m_whyNot = "mkfs.ext2 failed: " + QString::fromStdString(made.err).simplified().toStdString();
            return;
        }
    }
    const CommandResult attached = RunCommand(FindProgram("losetup"), {"-f", "--show", m_file});
    if (attached.status != 0) {
        m_whyNot = "no loop device: " + QString::fromStdString(attached.err).simplified().toStdString();
        return;
    }
    m_name = QString::fromStdString(attached.out).trimmed().section('/', -1).toStdString();
    // Partitions another user of this loop device added with partx outlive
    // its detaching; they are not this card's.
    RunCommand(FindProgram("partx"), {"-d", QString::fromStdString(DevicePath())});
    if (withPartition && RunCommand(FindProgram("partx"), {"-a", QString::fromStdString(DevicePath())}).status != 0)
        m_whyNot = "partx did not add the partition of " + DevicePath();
}

LoopCard::~LoopCard() {
    if (m_name.empty())
        return;
    // A mount left by a failed run goes first: a mounted loop device stays.
    RunCommand(FindProgram("umount"), {QString::fromStdString("/dev/" + PartitionName())});
    // Partitions added with partx outlive the loop device's detaching.
    RunCommand(FindProgram("partx"), {"-d", QString::fromStdString(DevicePath())});
    RunCommand(FindProgram("losetup"), {"-d", QString::fromStdString(DevicePath())});
}

QByteArray LoopCard::Bytes() const {
    QFile card(m_file);
    return card.open(QIODevice::ReadOnly) ? card.readAll() : QByteArray();
}

} // namespace udisks_test
