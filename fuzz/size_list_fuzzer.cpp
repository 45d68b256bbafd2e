// Any bytes as list.txt: the lines hold no line endings, joining them with
// CR LF reads back the same lines, and picking any of them is safe.
//
// Each line is converted to code page 932 once; the conversion is most of
// the cost of a run.
#include "canvas/numeric_text.h"
#include "settings/cp932.h"
#include "settings/size_list.h"

#include <cstdint>
#include <cstdlib>

using namespace koyomira;

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QStringList lines = SplitSizeListLines(bytes);
    QByteArray rejoined;
    QList<QByteArray> encoded;
    encoded.reserve(lines.size());
    for (const QString &line : lines) {
        check(!line.contains(u'\r') && !line.contains(u'\n'));
        const std::optional<SizePick> pick = ParseSizeEntry(line);
        check(pick.has_value() == line.contains(u' '));
        if (pick) {
            check(pick->width >= -kNumericLimit && pick->width <= kNumericLimit);
            check(pick->height >= -kNumericLimit && pick->height <= kNumericLimit);
        }
        encoded.append(EncodeCp932(line));
        rejoined += encoded.back() + "\r\n";
    }
    // Each line comes back in its code page 932 form.
    QStringList again = SplitSizeListLines(rejoined);
    check(again.size() == lines.size());
    for (qsizetype i = 0; i < lines.size(); ++i)
        check(again[i] == DecodeCp932(encoded[i]));
    return 0;
}
