#include "files/FileFacts.h"

#include "common/FileKey.h"

#include <QFileInfo>

namespace loopdeck {

QString fileTypeText(const QString &fileName)
{
    const qsizetype dot = fileName.lastIndexOf(u'.');
    if (dot < 0)
        return {};
    QString type = fileName.mid(dot + 1).toLower();
    if (!type.isEmpty())
        type[0] = type[0].toUpper();
    return type;
}

FileFacts readFileFacts(const QString &path)
{
    FileFacts facts;
    facts.fullName = path;
    facts.fileName = fileNameOf(path);
    facts.type = fileTypeText(facts.fileName);
    const QFileInfo info(path);
    if (!info.exists())
        return facts;
    facts.size = info.size();
    const QDateTime born = info.birthTime();
    facts.created = (born.isValid() ? born : info.lastModified()).toLocalTime();
    return facts;
}

} // namespace loopdeck
