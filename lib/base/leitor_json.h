#pragma once

#include <QByteArrayView>
#include <QString>

// A one-pass reader of JSON text, for messages read so often that building a QJsonDocument
// for each costs more than the work they carry (the agent's streamed notifications): the
// caller walks the text once, taking the members it wants and skipping the rest.
//
// It accepts strictly less than QJsonDocument::fromJson, so that a caller who falls back to
// that parser whenever this one fails never reads a text differently: escapes in keys, escapes
// other than JSON's own, a lone surrogate, invalid UTF-8 or a noncharacter, a raw control
// character in a string, a number with an exponent or of more than 20 characters, nesting
// deeper than 32, or anything after the value but blanks make it fail. Once failed, every call
// fails. It never reads outside the text it is given, and its nesting limit bounds its recursion:
// input from another process cannot overrun the stack.
class LeitorJson {
public:
    enum class Tipo { objeto, lista, texto, numero, logico, nulo, invalido };

    explicit LeitorJson(QByteArrayView texto) : m_p(texto.data()), m_fim(m_p + texto.size()) {}

    bool falhou() const { return m_falhou; }
    // Why it failed, for a diagnostic line; "" while it has not.
    QString erro() const { return QString::fromUtf8(m_erro); }
    // Where the reader stands, as an offset into the text.
    qsizetype posicao(QByteArrayView texto) const { return m_p - texto.data(); }

    // The kind of the value ahead (blanks skipped); invalido at the end or on a failure.
    Tipo proximo();
    // Consumes the "{" of an object.
    bool abrirObjeto();
    // The next member's key (without escapes), its ":" consumed; false at the object's "}"
    // (consumed) or on a failure.
    bool proximaChave(QByteArrayView& chave);
    // A text value, decoded into `destino` (replaced).
    bool lerTexto(QString& destino);
    // Any value, checked and skipped.
    bool pular();
    // Nothing but blanks remains (else it fails).
    bool noFim();

private:
    bool falhar(const char* motivo) {
        if (!m_falhou)
            m_erro = motivo;
        m_falhou = true;
        return false;
    }
    void pularBrancos();
    bool pularValor(int nivel);
    bool pularNumero();
    bool pularPalavra(QByteArrayView palavra);
    // Scans a string from its opening quote; the decoded units go to `destino` when given.
    bool lerString(char16_t* destino, qsizetype* unidades);

    static constexpr int limiteDeNiveis = 32;

    const char* m_p;
    const char* m_fim;
    bool m_falhou = false;
    const char* m_erro = "";
    // The objects opened through abrirObjeto and not yet closed; bit n of m_jaTemMembro says
    // whether the object at level n has had a member, so a "," must come before the next.
    int m_niveis = 0;
    quint32 m_jaTemMembro = 0;
};
