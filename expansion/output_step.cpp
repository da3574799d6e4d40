#include "expansion/output_step.h"

#include <cstring>

#include "expansion/names.h"
#include "expansion/outcome_words.h"
#include "expansion/workspace.h"

namespace expansion {

void copyText(std::array<char, RecordedTextLimit + 1>& to, const char* from, std::size_t length) {
    const std::size_t kept = length < RecordedTextLimit ? length : RecordedTextLimit;
    std::memcpy(to.data(), from, kept);
    to[kept] = '\0';
}

common::ByteSink* OutputStep::open(const char* derivedName) {
    copyText(row_.outputName, derivedName, std::strlen(derivedName));
    makeNameSafe(row_.outputName.data());
    if (options_.mode == Mode::List && options_.headersOnly) {
        headerOnly_ = true;  // the header is read; the decoder stops before its payload
        return nullptr;
    }
    if (options_.mode != Mode::Expand) {
        return watched(&workspace_.nothing);
    }
    if (options_.namesFiles && refusesOutputName(row_.outputName.data())) {
        if (!options_.renameRefused) {
            row_.error = refusalWords(workspace_, common::Outcome::UnusableName, row_);
            return nullptr;
        }
        // Only writing a file needs the name: the output is written under one made from it.
        makeNameUsable(row_.outputName.data(), row_.outputName.size());
        row_.renamed = true;
    }
    if (options_.namesFiles) {
        makeNameVisible(row_.outputName.data());
    }
    const char* refusal = nullptr;
    output_ = target_.openOutput(row_, refusal);
    if (output_ == nullptr) {
        row_.error = refusal;
    } else if (row_.existingKept) {
        skipWords_ = refusal;  // the words of a clean input's skip
    }
    return watched(output_);
}

void OutputStep::finish(const char* damage) {
    if (opened_ != nullptr && opened_ != underWatch_) {
        options_.watch->endWatch(opened_);  // the watch's own sink, passing bytes on
    }
    // The bound of the input's output refused the rest: what was written is kept, as what a
    // damaged input gives is.
    const bool bounded = underWatch_ == &workspace_.bound && workspace_.bound.reached();
    if (bounded) {
        workspace_.walkEnded = true;
        damage = OutputBoundReached;
    }
    bool writeFailed = underWatch_ != nullptr &&
                       (bounded ? workspace_.bound.under()->failed() : underWatch_->failed());
    if (converting_ && !writeFailed && !workspace_.textSink.end()) {
        writeFailed = true;  // the CR held back at the end could not be written
    }
    if (output_ != nullptr) {
        const char* failure = nullptr;
        if (!target_.finishOutput(row_, !writeFailed, failure)) {
            writeFailed = true;
            row_.error = failure;
        }
        if (writeFailed) {
            row_.output = nullptr;
        }
    }
    if (writeFailed) {
        if (row_.error == nullptr) {
            row_.error = WriteError;
        }
    } else if (damage != nullptr) {
        row_.error = damage;
    }
    row_.status = row_.error == nullptr ? Status::Ok : Status::Failed;
    if (row_.existingKept && row_.status == Status::Ok) {
        // Tested clean: left alone as its output is, with nothing of the test to show.
        row_.status = Status::Skipped;
        row_.error = skipWords_;
        row_.expandedKnown = false;
        row_.checksum = common::ChecksumState::NotReached;
    }
}

common::ByteSink* OutputStep::watched(common::ByteSink* sink) {
    if (sink != nullptr && convertText_ && sink == output_ && !row_.existingKept) {
        workspace_.textSink.start(sink);
        sink = &workspace_.textSink;
        converting_ = true;
        row_.text = true;
    }
    if (sink != nullptr) {
        workspace_.bound.start(sink, &workspace_.outputLeft);
        sink = &workspace_.bound;
    }
    underWatch_ = sink;
    opened_ = sink != nullptr && options_.watch != nullptr ? options_.watch->watch(sink) : sink;
    return opened_;
}

Status noStreamStatus(const Row& row, const OutputStep& output) {
    if (output.stoppedAtHeader()) {
        return row.error == nullptr ? Status::Ok : Status::Failed;
    }
    return row.status == Status::Skipped ? Status::Skipped : Status::Failed;
}

void finishExpansion(std::uint64_t expanded, const char* damage, Row& row, OutputStep& output) {
    if (output.opened() == nullptr) {
        row.status = noStreamStatus(row, output);
        return;
    }
    row.expandedKnown = true;
    row.expanded = expanded;
    output.finish(damage);
}

}  // namespace expansion
