#pragma once

#include "agente/fala.h"

#include <QString>
#include <QStringView>

#include <array>
#include <optional>

// The marks the agent ends a reply with ("[[construir]]", "[[plano-pronto]]", "[[sem-plano]]",
// "[[projeto: title]]", ...). They tell the app what the agent decided and are never shown to
// the person: every reader here returns the text without them, tidied.

struct MarcasDoPlano {
    bool construir = false;   // the build mark occurs
    bool planoPronto = false; // a plan mark occurs and the build mark does not
    bool semPlano = false;    // the no-plan mark occurs
    QString texto;            // without these marks, tidied

    bool operator==(const MarcasDoPlano&) const = default;
};

struct MarcaDeProjeto {
    std::optional<QString> titulo; // of the first project mark, trimmed; none when empty
    bool temMarca = false;         // a project mark occurs
    QString texto;                 // without any project mark, tidied

    bool operator==(const MarcaDeProjeto&) const = default;
};

MarcasDoPlano lerMarcasDoPlano(const QString& texto);
MarcaDeProjeto lerMarcaDeProjeto(const QString& texto);

// Streaming text without a mark that is still being written at its end ("… [[constr"), so that
// half a mark never flashes on screen. A "[[" followed by anything else (a link, code) stays.
QString semMarcaPelaMetade(const QString& texto);

// What a reply shows: the project mark, then the plan marks removed and the blanks tidied.
QString textoSemMarcas(const QString& resposta);

// The shown form of a reply that only grows, as a streamed one does: always exactly
// textoSemMarcas() of everything appended, but brought up to date from where it stopped. Each
// step of the cleaning holds back only the tail of its input that more text could still change
// (a mark or half a mark being written, blanks not yet followed by a word); what lies before
// that tail is cleaned once and kept. An append costs the new text and those tails, never the
// whole reply, and reading the text is a copy.
class RespostaLimpa {
public:
    RespostaLimpa();

    // The reply grew by `mais` at its end.
    void acrescentar(QStringView mais);
    // An empty reply again.
    void zerar();
    const QString& texto() const { return m_texto; }
    // How much of texto() no later text changes (until zerar()).
    qsizetype firme() const { return m_fixo; }

private:
    // One step of the cleaning (marcas.cpp): a removal of one kind of mark, a removal at the
    // very end, the tidying or the half mark.
    struct Etapa {
        enum Tipo { remocao, remocaoNoFim, arrumacao, meiaMarca };
        Tipo tipo = arrumacao;
        int marca = 0;        // which pattern, for the removals
        QString pendente;     // input after the last point that no later text can change
        bool comecou = false; // the tidying gave out its first word: no trimming at the start

        // Takes more input that the step before will not change any more; gives back the
        // output that this step will not change any more.
        QString receber(QStringView mais);
        // The output for the held-back input followed by `resto`, taken as the end of the text.
        QString fim(QString resto) const;

    private:
        // How much of the held-back input can be let go: up to a character that is neither
        // blank nor a bracket, with no "[" before it that could still open a mark.
        qsizetype fronteira() const;
        // Whether the "[" at `inicio` could still begin something this step changes, should
        // the text go on after `fim`.
        bool aberto(QStringView texto, qsizetype inicio, qsizetype fim) const;
    };

    std::array<Etapa, 10> m_etapas;
    QString m_texto;
    qsizetype m_fixo = 0; // how much of m_texto no later text changes
};

// The block added to a request while a plan waits on the person's screen: a header in the
// engine's language ("en", "es", anything else Portuguese) teaching the three plan marks, then
// the newest non-blank "plano" entry of the history between "<<<" and ">>>" lines.
QString blocoDoPlanoNaTela(const QString& idioma, const Historico& historico);
