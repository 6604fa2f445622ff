#include "ui/conversa/textos_da_conversa.h"

#include "agente/marcas.h"
#include "nucleo/estilos.h"
#include "nucleo/textos.h"

#include <QRegularExpression>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace {

// Through views: an answer of megabytes is looked at, not copied.
QStringView _semBrancosNoFim(QStringView texto) {
    qsizetype fim = texto.size();
    while (fim > 0 && texto.at(fim - 1).isSpace())
        --fim;
    return texto.left(fim);
}

// A step that did something: a tool call, a step with an outcome, or any kind but the agent's
// own words and thoughts.
bool _ehAcao(const Passo& p) {
    return p.ferramenta.has_value() || p.ok.has_value() ||
           (p.tipo != TipoPasso::texto && p.tipo != TipoPasso::pensando);
}

} // namespace

QString textoDaQualidade(const QString& codigo) {
    const QStringList partes = codigo.split(u'|');
    const QString k = partes.value(0);
    const QString n = partes.value(1);
    const QString total = partes.value(2);
    if (k == u"revisado"_s && n == u"0"_s)
        return T::x(u"qc_revisado_0"_s);
    if (k == u"testado"_s && (total.isEmpty() || total == u"0"_s))
        return T::x(u"qc_testado_0"_s);
    if (k == u"icone"_s && (total.isEmpty() || total == u"0"_s))
        return T::x(u"qc_icone_pulado"_s);
    if (k == u"capa"_s && (n.isEmpty() || n == u"0"_s))
        return T::x(u"qc_capa_pulada"_s);
    if (k == u"icone_pulado"_s)
        return T::x(u"qc_icone_pulado"_s);
    if (k == u"capa_pulada"_s)
        return T::x(u"qc_capa_pulada"_s);
    return T::x(u"qc_"_s + k, {{u"n"_s, n}, {u"total"_s, total}});
}

QString textoDaNota(const QString& codigo) {
    const qsizetype dois = codigo.indexOf(u':');
    if (codigo.left(dois < 0 ? codigo.size() : dois) != u"skill"_s)
        return codigo;
    // The whole rest is the name: a skill's name may hold a colon of its own.
    return T::x(u"skill_salva"_s, {{u"nome"_s, dois < 0 ? QString() : codigo.mid(dois + 1)}});
}

QString textoDoErro(const QString& codigo) {
    if (codigo == u"creditos"_s)
        return T::x(u"ia_erro_creditos"_s);
    if (codigo == u"limite"_s)
        return T::x(u"ia_erro_limite"_s);
    // A crash is not a missing agent: the next request starts it again, the Machine screen
    // has nothing to fix.
    if (codigo == u"motor_caiu"_s)
        return T::x(u"ia_erro_motor_caiu"_s);
    if (codigo == u"motor_ausente"_s || codigo == u"sem_credencial"_s || codigo == u"sem_config"_s)
        return T::x(u"ia_erro_motor"_s);
    if (codigo == u"rede"_s)
        return T::x(u"ia_erro_rede"_s);
    if (codigo == u"interrompido"_s)
        return T::x(u"ia_erro_interrompido"_s);
    return T::x(u"erro_geral"_s);
}

std::optional<QString> textoDoModelo(const QString& nota) {
    // Anchored as a whole: "$" alone would also accept a line break at the end.
    static const QRegularExpression padrao(
        QRegularExpression::anchoredPattern(u"modelo_(jogo|app|site):([a-z0-9-]+)"_s));
    const QRegularExpressionMatch m = padrao.match(nota);
    if (!m.hasMatch())
        return std::nullopt;
    const QString tipo = m.captured(1);
    const QString id = m.captured(2);
    const std::optional<EstiloDeModelo> estilo = Estilos::achar(tipo, id);
    QString nome = estilo ? estilo->nome(T::idioma) : id;
    if (!estilo)
        nome.replace(u'-', u' ');
    const QString chave = tipo == u"jogo"_s  ? u"sis_modelo"_s
                          : tipo == u"app"_s ? u"sis_modelo_app"_s
                                             : u"sis_modelo_site"_s;
    return T::x(chave, {{u"nome"_s, nome}});
}

PartesDaFala partesDaFala(const QString& texto, const QList<Passo>& passos) {
    // The text and the step list are shared, not copied, while nothing splits them: a reply of
    // megabytes or a turn of thousands of steps costs a look at each, and a step list given on
    // unchanged compares equal at once.
    PartesDaFala padrao{texto, QString(), passos};
    if (std::any_of(passos.cbegin(), passos.cend(),
                    [](const Passo& p) { return p.tipo == TipoPasso::texto; })) {
        padrao.passos.clear();
        for (const Passo& p : passos)
            if (p.tipo != TipoPasso::texto)
                padrao.passos.append(p);
    }
    const QStringView t = _semBrancosNoFim(texto);
    if (t.isEmpty())
        return padrao;
    if (std::none_of(padrao.passos.cbegin(), padrao.passos.cend(), _ehAcao))
        return padrao;
    qsizetype c = passos.size() - 1;
    while (c >= 0 && passos.at(c).tipo != TipoPasso::texto)
        --c;
    if (c < 0)
        return padrao;
    qsizetype i = c;
    while (i > 0 && passos.at(i - 1).tipo == TipoPasso::texto)
        --i;
    if (std::none_of(passos.cbegin(), passos.cbegin() + i, _ehAcao))
        return padrao;
    QString f;
    for (qsizetype j = i; j <= c; ++j)
        f += passos.at(j).texto;
    // The run as spoken, then without the marks the engine takes out of the shown answer.
    const QString candidatos[] = {
        _semBrancosNoFim(f).toString(),
        Estilos::semMarcadorDeModelos(lerMarcasDoPlano(lerMarcaDeProjeto(f).texto).texto),
    };
    for (const QString& candidato : candidatos) {
        if (candidato.isEmpty() || !t.endsWith(candidato))
            continue;
        // The part above the steps is the one copy of the answer's text it makes.
        return {_semBrancosNoFim(t.left(t.size() - candidato.size())).toString(), candidato,
                std::move(padrao.passos)};
    }
    return padrao;
}
