#pragma once

// The one path of a file through this layer, whether it was found on its own or is a member
// of a container: its bytes through the decoder of its format (or, for an archive member, of
// its method) into the output step, and the Row told what the decoder found, in the words of
// the outcome table.

#include "common/byte_stream.h"
#include "common/calendar.h"
#include "expansion/detection.h"
#include "expansion/expansion.h"
#include "expansion/output_step.h"
#include "formats/arc/archive.h"

namespace expansion {

struct Workspace;

// Expands `bytes`, a file of `format` (Vimbled, Lzh or Squeezed), through its decoder.
void expandFile(Workspace& workspace, Format format, common::ByteSource& bytes, Row& row,
                const Options& options, OutputStep& output);

// Expands `bytes`, the data of the archive member `header`, by the member's method; as it
// stands when `asStored`, with no stage undone and no CRC to test. With `cut` the data runs
// past the end of the archive, and an unexpected end of it is told as that.
void expandArchived(Workspace& workspace, common::ByteSource& bytes,
                    const arc::MemberHeader& header, bool asStored, bool cut, Row& row,
                    OutputStep& output);

// Decodes the data `bytes` of the archive member `header` by its method into `sink` alone,
// nothing of it told to a row: what the decoder found, its CRC included.
common::FileResult decodeArchived(Workspace& workspace, common::ByteSource& bytes,
                                  const arc::MemberHeader& header, common::ByteSink& sink);

// With Options::text, in Expand: true when the file `bytes` of `format` (Vimbled, Lzh,
// Squeezed, or Stored for bytes as they stand) expands to a text, decoded once into the
// workspace's judge; its output is then to be converted.
bool expandsToText(Workspace& workspace, Format format, common::RandomAccessInput& bytes,
                   const Options& options);
// The same for the data `bytes` of the archive member `header`, decoded by its method.
bool decodesToText(Workspace& workspace, common::RandomAccessInput& bytes,
                   const arc::MemberHeader& header, const Options& options);

// Writes every byte of `bytes` as it stands, under row.member. `damage`, when given, says
// that the bytes are known not to be whole: the row fails with those words, its output kept.
void copyStored(Workspace& workspace, common::RandomAccessInput& bytes, Row& row,
                OutputStep& output, const char* damage = nullptr);

// A calendar time as the Row's modification time, read as local time as CP/M and MS-DOS
// kept it.
void setModificationTime(Row& row, const common::CalendarTime& when);

}  // namespace expansion
