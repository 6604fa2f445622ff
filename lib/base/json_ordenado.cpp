#include "base/json_ordenado.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

// A scalar as Qt writes it (QJsonDocument holds only objects and arrays).
QByteArray escalar(const QJsonValue& v) {
    const QByteArray envolto = QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact);
    return envolto.mid(1, envolto.size() - 2);
}

} // namespace

JsonOrdenado JsonOrdenado::objeto() {
    JsonOrdenado j;
    j.m_tipo = Tipo::objeto;
    return j;
}

JsonOrdenado JsonOrdenado::lista() {
    JsonOrdenado j;
    j.m_tipo = Tipo::lista;
    return j;
}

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
    } else {
        m_valor = valor;
    }
}

JsonOrdenado& JsonOrdenado::com(const QString& chave, JsonOrdenado valor) {
    Q_ASSERT(m_tipo == Tipo::objeto);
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

void JsonOrdenado::escrever(QByteArray& s, bool recuar, int nivel) const {
    if (m_tipo == Tipo::valor) {
        s += escalar(m_valor);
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
            s += escalar(m_chaves.at(i));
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
    return m_valor;
}

QString textoEmJson(const QString& texto) {
    // A one-element array is the shortest way to have Qt escape a lone string.
    const QByteArray lista = QJsonDocument(QJsonArray{texto}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(lista.mid(1, lista.size() - 2));
}
