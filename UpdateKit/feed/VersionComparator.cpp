#include "UpdateKit/feed/VersionComparator.h"

#include <vector>

namespace updatekit {

namespace {

enum class Kind { number, text, separator };

struct Part {
    Kind kind;
    QString text;
};

Kind kindOf(QChar c) {
    if (c.isDigit()) {
        return Kind::number;
    }
    if (c == u'.' || c == u'-' || c == u'_' || c == u'+' || c.isSpace()) {
        return Kind::separator;
    }
    return Kind::text;
}

std::vector<Part> split(const QString& version) {
    std::vector<Part> parts;
    for (const QChar c : version) {
        const Kind kind = kindOf(c);
        // Each separator is a part of its own; digits and letters run together.
        if (!parts.empty() && parts.back().kind == kind && kind != Kind::separator) {
            parts.back().text.append(c);
        } else {
            parts.push_back({kind, QString(c)});
        }
    }
    return parts;
}

int compareNumbers(const QString& a, const QString& b) {
    // Leading zeros do not matter and numbers may exceed any integer type.
    const auto significant = [](const QString& n) {
        qsizetype from = 0;
        while (from + 1 < n.size() && n[from] == u'0') {
            ++from;
        }
        return QStringView(n).mid(from);
    };
    const QStringView x = significant(a);
    const QStringView y = significant(b);
    if (x.size() != y.size()) {
        return x.size() < y.size() ? -1 : 1;
    }
    return x.compare(y);
}

// The first part that the longer version has beyond the shorter one decides: a number or separator makes it newer,
// letters make it a pre-release of the shorter one.
int compareTail(const Part& extra) {
    return extra.kind == Kind::text ? -1 : 1;
}

} // namespace

int VersionComparator::compare(const QString& a, const QString& b) {
    const std::vector<Part> x = split(a.trimmed());
    const std::vector<Part> y = split(b.trimmed());
    const std::size_t common = std::min(x.size(), y.size());
    for (std::size_t i = 0; i < common; ++i) {
        const Part& p = x[i];
        const Part& q = y[i];
        if (p.kind == q.kind) {
            int order = 0;
            if (p.kind == Kind::number) {
                order = compareNumbers(p.text, q.text);
            } else if (p.kind == Kind::text) {
                order = p.text.compare(q.text, Qt::CaseInsensitive);
            }
            if (order != 0) {
                return order < 0 ? -1 : 1;
            }
            continue;
        }
        // Different kinds at the same place: a number is newer than letters (1.2.1 > 1.2b), letters are older than
        // a separator (1.2b1 < 1.2.1), and a number beats a separator.
        if (p.kind == Kind::text) {
            return -1;
        }
        if (q.kind == Kind::text) {
            return 1;
        }
        return p.kind == Kind::number ? 1 : -1;
    }
    if (x.size() == y.size()) {
        return 0;
    }
    // Skip separators at the end of the longer one: "1.2." equals "1.2".
    const std::vector<Part>& longer = x.size() > y.size() ? x : y;
    const int sign = x.size() > y.size() ? 1 : -1;
    for (std::size_t i = common; i < longer.size(); ++i) {
        if (longer[i].kind == Kind::separator) {
            continue;
        }
        if (longer[i].kind == Kind::number && compareNumbers(longer[i].text, QStringLiteral("0")) == 0) {
            // 1.2.0 is the same release as 1.2.
            continue;
        }
        return sign * compareTail(longer[i]);
    }
    return 0;
}

} // namespace updatekit
