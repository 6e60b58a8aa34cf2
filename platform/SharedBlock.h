#pragma once
// Named shared memory blocks that carry a text to another process.
//
// Layout of a block (L + 5 bytes):
//   offset 0      4 bytes  L, the text's length in bytes, 32-bit little-endian signed
//   offset 4      L bytes  the text, 8-bit
//   offset 4 + L  1 byte   0
//
// A block is a POSIX shared memory object named "/" + its name, so another
// process opens it with shm_open("/<name>") and reads it by the layout above.
// The block stays reachable by name while its SharedBlock lives; a reader that
// opened it before keeps what it mapped.

#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>

namespace qev {

class SharedBlock {
public:
    // Creates the block holding text. Nothing (and no block) when a block of
    // that name already exists, the name is not usable or the system refuses.
    static std::unique_ptr<SharedBlock> create(const QString& name, const QByteArray& text);

    // Every byte of an existing block, as stored; nothing when there is none.
    static std::optional<QByteArray> readBytes(const QString& name);
    // The text of an existing block read by the layout; nothing when there is
    // none or it does not follow the layout.
    static std::optional<QByteArray> readText(const QString& name);
    // Whether a block of that name exists, this user's or another's.
    static bool exists(const QString& name);

    ~SharedBlock();
    SharedBlock(const SharedBlock&) = delete;
    SharedBlock& operator=(const SharedBlock&) = delete;

    const QString& name() const { return name_; }

private:
    explicit SharedBlock(QString name) : name_(std::move(name)) {}
    QString name_;
};

// The block's bytes for a text by the layout above.
QByteArray SharedBlockBytes(const QByteArray& text);

} // namespace qev
