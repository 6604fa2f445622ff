#include "agente/motor/fim_do_agente.h"

#include <QRegularExpression>

#include <algorithm>
#include <csignal>

using namespace Qt::Literals::StringLiterals;

namespace {

const QString oculto = u"[oculto]"_s;

// A value this short is no secret worth masking, and would mask half of every line.
constexpr qsizetype menorSegredo = 6;
// What a report line keeps of one line of the agent's standard error.
constexpr qsizetype tamanhoDaLinha = 300;

QString nomeDoSinal(int sinal) {
    struct Nome {
        int sinal;
        const char* nome;
    };
    static constexpr Nome nomes[] = {
        {SIGHUP, "SIGHUP"},   {SIGINT, "SIGINT"},   {SIGQUIT, "SIGQUIT"}, {SIGILL, "SIGILL"},
        {SIGTRAP, "SIGTRAP"}, {SIGABRT, "SIGABRT"}, {SIGBUS, "SIGBUS"},   {SIGFPE, "SIGFPE"},
        {SIGKILL, "SIGKILL"}, {SIGSEGV, "SIGSEGV"}, {SIGPIPE, "SIGPIPE"}, {SIGALRM, "SIGALRM"},
        {SIGTERM, "SIGTERM"}, {SIGXCPU, "SIGXCPU"}, {SIGXFSZ, "SIGXFSZ"}, {SIGSYS, "SIGSYS"},
    };
    for (const Nome& n : nomes)
        if (n.sinal == sinal)
            return QString::fromLatin1(n.nome);
    return {};
}

} // namespace

namespace FimDoAgente {

QString descreverSaida(int codigo) {
    if (codigo >= 0)
        return u"código %1"_s.arg(codigo);
    const QString nome = nomeDoSinal(-codigo);
    return nome.isEmpty() ? u"sinal %1"_s.arg(-codigo) : u"sinal %1 (%2)"_s.arg(-codigo).arg(nome);
}

QString semSegredos(QString texto, const QStringList& segredos) {
    for (const QString& s : segredos) {
        if (s.size() < menorSegredo)
            continue;
        texto.replace(s, oculto);
        // A line cut short before it reached the report may end in the first part of one.
        for (qsizetype n = std::min(s.size() - 1, texto.size()); n >= menorSegredo / 2; --n) {
            if (texto.endsWith(QStringView(s).left(n))) {
                texto.chop(n);
                texto += oculto;
                break;
            }
        }
    }
    static const QRegularExpression portador(uR"(\b((?:bearer|basic)\s+)[A-Za-z0-9._~+/=-]{8,})"_s,
                                             QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression atribuicao(
        uR"(((?:api[_-]?key|access[_-]?token|auth[_-]?token|token|password|passwd|secret|senha|chave|authorization)["']?\s*[:=]\s*["']?)(?!\[oculto\])[^\s"',;}\]]+)"_s,
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression chaveDeProvedor(uR"(\bsk-[A-Za-z0-9_-]{12,})"_s);
    texto.replace(portador, u"\\1"_s + oculto);
    texto.replace(atribuicao, u"\\1"_s + oculto);
    texto.replace(chaveDeProvedor, oculto);
    return texto;
}

QStringList relato(int codigo, const QStringList& linhasDeErro, const QStringList& segredos) {
    QStringList r{u"o agente terminou sem ser pedido: "_s + descreverSaida(codigo)};
    if (linhasDeErro.isEmpty()) {
        r << u"stderr do agente: nada"_s;
        return r;
    }
    r << u"stderr do agente (últimas %1 linhas):"_s.arg(linhasDeErro.size());
    for (const QString& linha : linhasDeErro) {
        // Masked first: a cut could leave a secret's first half where no mask finds it.
        const QString limpa = semSegredos(linha, segredos);
        r << u"stderr| "_s +
                 (limpa.size() > tamanhoDaLinha ? limpa.left(tamanhoDaLinha) + u"…"_s : limpa);
    }
    return r;
}

} // namespace FimDoAgente
