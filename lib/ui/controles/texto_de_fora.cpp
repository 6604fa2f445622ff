#include "ui/controles/texto_de_fora.h"

#include <QTextDocument>

namespace {

// Unicode's explicit direction formatting characters (UAX #9, table 4) and the marks.
bool _controleDeDirecao(char16_t c) {
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069);
}

// Breaks that would draw a second line: the C0/C1 controls (newline, tab, NEL...) and the
// Unicode line and paragraph separators.
bool _quebraOuControle(QChar c) {
    return c.category() == QChar::Other_Control || c == QChar::LineSeparator ||
           c == QChar::ParagraphSeparator;
}

} // namespace

QString nomeParaMostrar(const QString& nome) {
    QString r;
    r.reserve(nome.size());
    bool trocou = false; // the last character written stands for a run of breaks
    for (const QChar c : nome) {
        if (_controleDeDirecao(c.unicode()))
            continue;
        if (_quebraOuControle(c)) {
            if (!trocou)
                r += u' ';
            trocou = true;
            continue;
        }
        trocou = false;
        r += c;
    }
    return r;
}

QString dicaComoTexto(const QString& texto) {
    return Qt::mightBeRichText(texto) ? Qt::convertFromPlainText(texto, Qt::WhiteSpaceNormal)
                                      : texto;
}
