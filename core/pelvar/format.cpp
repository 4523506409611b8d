/*
 * Builds and parses the part of an encrypted text that precedes its ciphertext. Reading centres on
 * findModBlock: readHead splits the block it returns into mod and version tag, then turns their
 * lengths into the offset where the ciphertext begins. The markerIndex it reports bounds the IV
 * text that decodeIv takes.
 */
#include <pelvar/format.h>

#include <algorithm>

#include <pelvar/base64.h>
#include <pelvar/constants.h>

namespace pelvar {
namespace {

bool isLineTerminator(char16_t u) {
    return u == u'\n' || u == u'\r' || u == 0x2028 || u == 0x2029;
}

}  // namespace

std::string writeHead(const Iv& iv, TextView mod) {
    std::string head = base64Encode(iv);
    appendUtf8(kMarker, head);
    appendUtf8(kModDelimiter, head);
    appendUtf8(mod, head);
    appendUtf8(kVersionTag, head);
    appendUtf8(kModDelimiter, head);
    return head;
}

std::optional<Text> findModBlock(TextView head) {
    const TextView delimiter = kModDelimiter;
    // The leftmost start that gives a match wins; from it, the shortest run that reaches a
    // closing delimiter without crossing a line terminator.
    for (std::size_t start = head.find(delimiter); start != TextView::npos;
         start = head.find(delimiter, start + 1)) {
        const std::size_t runStart = start + delimiter.size();
        for (std::size_t end = runStart; end < head.size(); ++end) {
            // substr shortens at the end of the head, so a delimiter cut off there does not match.
            if (head.substr(end, delimiter.size()) == delimiter) {
                return Text(head.substr(runStart, end - runStart));
            }
            if (isLineTerminator(head[end])) break;
        }
    }
    return std::nullopt;
}

std::variant<HeadInfo, FormatFailure> readHead(TextView head, std::size_t totalLength) {
    if (totalLength < kHeadLength) return FormatFailure{HeadCheck::length};
    const std::optional<Text> block = findModBlock(head);
    if (!block || *block == u"fail") return FormatFailure{HeadCheck::modBlock};

    constexpr std::size_t kTagLength = kVersionTag.size();
    // Without this the subtraction for tagStart would wrap below zero.
    if (block->size() < kTagLength) return FormatFailure{};  // no check of its own
    HeadInfo info;
    const std::size_t tagStart = block->size() - kTagLength;
    // Only the first of the last three units is tested: "abc-01" splits into "abc" and "-01", and
    // "abc-xy" likewise gives up "-xy" as its tag.
    if ((*block)[tagStart] == u'-') {
        info.versionTag = block->substr(tagStart);
        info.mod = block->substr(0, tagStart);
    } else {
        info.mod = *block;
    }

    const std::size_t d = head.find(kMarker);
    if (d == TextView::npos) return FormatFailure{HeadCheck::marker};
    info.markerIndex = d;
    // Mod and tag together are as long as the block, split or not. With d = 24 and a block of 6
    // units this gives 24 + 16 + 2 * 5 + 6 = 56.
    info.ciphertextStart =
        d + kMarker.size() + 2 * kModDelimiter.size() + info.mod.size() + info.versionTag.size();
    return info;
}

Text retrieveModPlus(TextView head) {
    return findModBlock(head).value_or(Text(u"fail"));
}

std::variant<Iv, FormatFailure> decodeIv(TextView ivText) {
    const std::optional<WipedBytes> bytes = base64Decode(encodeUtf8(ivText));
    if (!bytes) return FormatFailure{};  // not Base64: no check of its own
    Iv iv;
    // The copy below fills an array of fixed size, so the lengths must agree first.
    if (bytes->size() != iv.size()) return FormatFailure{HeadCheck::ivLength};
    std::copy(bytes->begin(), bytes->end(), iv.begin());
    return iv;
}

}  // namespace pelvar
