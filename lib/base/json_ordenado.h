#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <concepts>
#include <utility>

// A JSON value whose objects keep their members in the order they were added. QJsonObject
// sorts its keys; files and request bodies whose member order is fixed are written through
// this. Plain values (and QJsonObject/QJsonArray, written with sorted keys) convert to it.
//     JsonOrdenado::objeto().com("nome", "x").com("itens", JsonOrdenado::lista().mais(1))
class JsonOrdenado {
public:
    static JsonOrdenado objeto();
    static JsonOrdenado lista();

    JsonOrdenado() : JsonOrdenado(QJsonValue()) {}
    JsonOrdenado(const QJsonValue& valor);
    // Texts are kept as they are: a JSON value would put each in a container of its own.
    JsonOrdenado(const QString& texto) : m_tipo(Tipo::texto), m_texto(texto) {}
    JsonOrdenado(QString&& texto) : m_tipo(Tipo::texto), m_texto(std::move(texto)) {}
    template <class T>
    requires(std::constructible_from<QJsonValue, T> && !std::same_as<std::decay_t<T>, QJsonValue> &&
             !std::same_as<std::decay_t<T>, QString>)
        JsonOrdenado(T&& valor)
        : JsonOrdenado(QJsonValue(std::forward<T>(valor))) {}

    // An object's member, appended, or replaced in its place when the key is already there.
    JsonOrdenado& com(const QString& chave, JsonOrdenado valor);
    // An array's next item.
    JsonOrdenado& mais(JsonOrdenado valor);

    bool eObjeto() const { return m_tipo == Tipo::objeto; }
    bool eLista() const { return m_tipo == Tipo::lista; }
    bool contem(const QString& chave) const { return m_chaves.contains(chave); }
    qsizetype tamanho() const { return m_filhos.size(); }

    // Compact text, as QJsonDocument::Compact writes it but in member order.
    QByteArray compacto() const;
    // Indented text, as QJsonDocument::Indented writes it (4 blanks, final line feed).
    QByteArray indentado() const;
    // The value with sorted keys, for reading it back.
    QJsonValue paraValor() const;

private:
    enum class Tipo { valor, texto, objeto, lista };
    void escrever(QByteArray& saida, bool recuar, int nivel) const;

    Tipo m_tipo = Tipo::valor;
    QJsonValue m_valor;
    QString m_texto;
    QList<QString> m_chaves; // objects: one per child, in order
    QList<JsonOrdenado> m_filhos;
};

// A text as a JSON string literal, quotes included, escaped as Qt's JSON writer escapes it.
QString textoEmJson(const QString& texto);
