/*
 * Builds a JSON tree and writes it recursively into a single buffer. Objects keep their keys and
 * values in two parallel lists paired by index, so a change to one list must be matched in the
 * other. Texts and keys are escaped by escreverTexto, while the other scalars still go through
 * QJsonDocument. paraValor goes the other way, back to Qt's own types, and gives up the member
 * order.
 */
#include "base/json_ordenado.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

// `u` must be below 16, so callers reduce it to four bits first; 10 gives 'a'.
char digitoHex(char16_t u) {
    return char(u < 10 ? '0' + u : 'a' + u - 10);
}

// A string literal, byte for byte as Qt's JSON writer makes it: the quote, the backslash and
// the controls escaped, the rest in UTF-8, a lone surrogate as its \u escape. Written here
// because a document per string made a long conversation's file slow to write.
void escreverTexto(QByteArray& s, QStringView texto) {
    // Room for the worst case (six bytes a unit, the quotes), written through a pointer and
    // cut to what was written: appending byte by byte was most of a save's time.
    const qsizetype antes = s.size();
    s.resize(antes + 6 * texto.size() + 2);
    char* o = s.data() + antes;
    *o++ = '"';
    const char16_t* c = texto.utf16();
    const char16_t* const fim = c + texto.size();
    while (c != fim) {
        const char16_t u = *c++;
        if (u < 0x80) {
            if (u >= 0x20 && u != u'"' && u != u'\\') {
                *o++ = char(u);
                continue;
            }
            *o++ = '\\';
            switch (u) {
            case u'"': *o++ = '"'; break;
            case u'\\': *o++ = '\\'; break;
            case u'\b': *o++ = 'b'; break;
            case u'\f': *o++ = 'f'; break;
            case u'\n': *o++ = 'n'; break;
            case u'\r': *o++ = 'r'; break;
            case u'\t': *o++ = 't'; break;
            default:
                *o++ = 'u';
                *o++ = '0';
                *o++ = '0';
                *o++ = digitoHex(u >> 4);
                *o++ = digitoHex(u & 0xf);
            }
            continue;
        }
        char32_t ponto = u;
        // A high half followed by a low half is one code point: D83D DE00 gives U+1F600, written
        // below as F0 9F 98 80. The second unit is consumed only when it is a low half, and the
        // test against `fim` keeps the look-ahead inside the text.
        if (QChar::isHighSurrogate(u) && c != fim && QChar::isLowSurrogate(*c)) {
            ponto = QChar::surrogateToUcs4(u, *c++);
        } else if (QChar::isSurrogate(u)) {
            *o++ = '\\';
            *o++ = 'u';
            for (int desloca = 12; desloca >= 0; desloca -= 4)
                *o++ = digitoHex((u >> desloca) & 0xf);
            continue;
        }
        // Each branch writes all bytes but the last; the final continuation byte is common to the
        // three and follows them. U+00E9 gives C3 here, then A9.
        if (ponto < 0x800) {
            *o++ = char(0xc0 | (ponto >> 6));
        } else if (ponto < 0x10000) {
            *o++ = char(0xe0 | (ponto >> 12));
            *o++ = char(0x80 | ((ponto >> 6) & 0x3f));
        } else {
            *o++ = char(0xf0 | (ponto >> 18));
            *o++ = char(0x80 | ((ponto >> 12) & 0x3f));
            *o++ = char(0x80 | ((ponto >> 6) & 0x3f));
        }
        *o++ = char(0x80 | (ponto & 0x3f));
    }
    *o++ = '"';
    s.truncate(o - s.constData());
}

// A scalar as Qt writes it (QJsonDocument holds only objects and arrays).
void escreverEscalar(QByteArray& s, const QJsonValue& v) {
    // The value is wrapped in a one-item array and the two brackets are cut off again: true
    // becomes [true], then true.
    const QByteArray envolto = QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact);
    s += QByteArrayView(envolto).sliced(1, envolto.size() - 2);
}

} // namespace

JsonOrdenado JsonOrdenado::objeto() {
    JsonOrdenado j;
    j.m_tipo = Tipo::objeto;
    // Most objects written have a handful of members: one allocation each list.
    j.m_chaves.reserve(6);
    j.m_filhos.reserve(6);
    return j;
}

JsonOrdenado JsonOrdenado::lista() {
    JsonOrdenado j;
    j.m_tipo = Tipo::lista;
    return j;
}

// Copies a Qt value recursively. Members arrive in the sorted order in which QJsonObject iterates,
// and texts go to m_texto so that escrever handles them without a document.
JsonOrdenado::JsonOrdenado(const QJsonValue& valor) {
    if (valor.isObject()) {
        m_tipo = Tipo::objeto;
        const QJsonObject o = valor.toObject();
        for (auto it = o.begin(); it != o.end(); ++it)
            com(it.key(), JsonOrdenado(it.value()));
    } else if (valor.isArray()) {
        m_tipo = Tipo::lista;
        for (const QJsonValue& item : valor.toArray())
            mais(JsonOrdenado(item));
    } else if (valor.isString()) {
        m_tipo = Tipo::texto;
        m_texto = valor.toString();
    } else {
        m_valor = valor;
    }
}

JsonOrdenado& JsonOrdenado::com(const QString& chave, JsonOrdenado valor) {
    Q_ASSERT(m_tipo == Tipo::objeto);
    // A repeated key keeps its first position and takes the new value: adding a=1, b=2, a=3 writes
    // {"a":3,"b":2}. The search is linear in the number of members.
    const qsizetype i = m_chaves.indexOf(chave);
    if (i >= 0) {
        m_filhos[i] = std::move(valor);
    } else {
        m_chaves << chave;
        m_filhos << std::move(valor);
    }
    return *this;
}

JsonOrdenado& JsonOrdenado::mais(JsonOrdenado valor) {
    Q_ASSERT(m_tipo == Tipo::lista);
    m_filhos << std::move(valor);
    return *this;
}

QByteArray JsonOrdenado::compacto() const {
    QByteArray s;
    escrever(s, false, 0);
    return s;
}

QByteArray JsonOrdenado::indentado() const {
    QByteArray s;
    escrever(s, true, 0);
    s += '\n';
    return s;
}

// `nivel` is the depth of this value: its children are indented by 4 * (nivel + 1) blanks and its
// closing bracket by 4 * nivel. The caller has already written the indent before the opening
// bracket, so a nested value starts right after its key.
void JsonOrdenado::escrever(QByteArray& s, bool recuar, int nivel) const {
    if (m_tipo == Tipo::valor) {
        escreverEscalar(s, m_valor);
        return;
    }
    if (m_tipo == Tipo::texto) {
        escreverTexto(s, m_texto);
        return;
    }
    const bool eObj = m_tipo == Tipo::objeto;
    s += eObj ? '{' : '[';
    if (recuar)
        s += '\n';
    for (qsizetype i = 0; i < m_filhos.size(); ++i) {
        if (recuar)
            s += QByteArray(4 * (nivel + 1), ' ');
        if (eObj) {
            escreverTexto(s, m_chaves.at(i));
            s += recuar ? ": " : ":";
        }
        m_filhos.at(i).escrever(s, recuar, nivel + 1);
        if (i + 1 < m_filhos.size())
            s += ',';
        if (recuar)
            s += '\n';
    }
    if (recuar)
        s += QByteArray(4 * nivel, ' ');
    s += eObj ? '}' : ']';
}

// Keys are unique because com() replaces duplicates, so no member is lost on insertion.
QJsonValue JsonOrdenado::paraValor() const {
    if (m_tipo == Tipo::objeto) {
        QJsonObject o;
        for (qsizetype i = 0; i < m_filhos.size(); ++i)
            o.insert(m_chaves.at(i), m_filhos.at(i).paraValor());
        return o;
    }
    if (m_tipo == Tipo::lista) {
        QJsonArray a;
        for (const JsonOrdenado& f : m_filhos)
            a.append(f.paraValor());
        return a;
    }
    if (m_tipo == Tipo::texto)
        return m_texto;
    return m_valor;
}

QString textoEmJson(const QString& texto) {
    QByteArray s;
    escreverTexto(s, texto);
    return QString::fromUtf8(s);
}
