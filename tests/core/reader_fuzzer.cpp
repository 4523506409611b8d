// libFuzzer target: the reader of encrypted texts and its decoders on arbitrary input.
#include <cstddef>
#include <cstdint>

#include "pel_var.h"
#include "pelvar/base64.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    // The decoders on the raw bytes, Base64 also in two pieces.
    (void)pelvar::decodeUtf8(bytes);
    const auto whole = pelvar::base64Decode(bytes);
    pelvar::SecureBytes pieces;
    pelvar::Base64Decoder decoder;
    const std::size_t split = size ? data[0] % (size + 1) : 0;
    const bool ok = decoder.update(bytes.substr(0, split), pieces) &&
                    decoder.update(bytes.substr(split), pieces) && decoder.finish();
    if (ok != whole.has_value() || (ok && pieces != *whole)) __builtin_trap();

    // The whole reader on the bytes read as code units.
    pelvar::Text text(size / 2, u'\0');
    for (std::size_t i = 0; i < text.size(); ++i) {
        text[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
    }
    const auto result = Pelvar{}.secureJustDecryptText({text, u"Tr0ub4dor&3-horse"});
    if (result.empty() || result.size() > 2) __builtin_trap();
    return 0;
}
