#include "app/CommandLine.h"

using namespace Qt::StringLiterals;

namespace loopdeck {

CommandLine CommandLine::parse(const QStringList &arguments)
{
    CommandLine cl;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &a = arguments[i];
        if (a == u"--data-dir"_s || a == u"--audio"_s) {
            if (i + 1 >= arguments.size()) {
                cl.error = a + u" needs a value"_s;
                return cl;
            }
            const QString v = arguments[++i];
            if (a == u"--data-dir"_s) {
                cl.dataDir = v;
            } else if (v == u"null"_s) {
                cl.nullAudio = true;
            } else if (v != u"default"_s) {
                cl.error = u"unknown audio output: "_s + v;
                return cl;
            }
        } else if (a == u"--no-single-instance"_s) {
            cl.singleInstance = false;
        } else if (a.startsWith(u"--"_s)) {
            cl.error = u"unknown option: "_s + a;
            return cl;
        } else if (cl.target.isEmpty()) {
            cl.target = a;
        }
        // Further plain arguments are ignored: the player takes one file.
    }
    return cl;
}

} // namespace loopdeck
