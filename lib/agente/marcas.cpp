#include "agente/marcas.h"

#include <QRegularExpression>
#include <QStringList>

#include <array>

using namespace Qt::Literals::StringLiterals;

namespace {

QRegularExpression semCaixa(const QString& padrao) {
    return QRegularExpression(padrao, QRegularExpression::CaseInsensitiveOption);
}

const QRegularExpression& reConstruir() {
    static const auto re = semCaixa(uR"(\[\[\s*construir\s*\]\])"_s);
    return re;
}
const QRegularExpression& reSemPlano() {
    static const auto re = semCaixa(uR"(\[\[\s*sem\s*-?\s*plano\s*\]\])"_s);
    return re;
}
const QRegularExpression& rePlanoPronto() {
    static const auto re = semCaixa(uR"(\[\[\s*plano-pronto\s*\]\])"_s);
    return re;
}
const QRegularExpression& rePlano() {
    static const auto re = semCaixa(uR"(\[\[\s*plano\s*\]\])"_s);
    return re;
}
const QRegularExpression& reProjeto() {
    static const auto re = semCaixa(uR"(\[\[\s*projeto\s*(?::\s*([^\]\n]*))?\]\])"_s);
    return re;
}
const QRegularExpression& reProjetoInacabado() {
    // \z, not $: "$" also matches before a final line feed, and the mark must run to the end.
    static const auto re = semCaixa(uR"(\[\[\s*projeto[^\]\n]*\z)"_s);
    return re;
}
const QRegularExpression& reColchetesNoFim() {
    static const QRegularExpression re(uR"(\[\[\s*\z)"_s);
    return re;
}

// Blanks before a line break go, other runs of blanks become one, at most one empty line in a
// row. Applied to the whole text, code blocks included: the marks may sit anywhere.
QString arrumar(QString texto) {
    static const QRegularExpression brancoNoFimDaLinha(u"[ \\t]+\\n"_s);
    static const QRegularExpression brancos(u"[ \\t]{2,}"_s);
    static const QRegularExpression linhasVazias(u"\\n{3,}"_s);
    texto.replace(brancoNoFimDaLinha, u"\n"_s);
    texto.replace(brancos, u" "_s);
    texto.replace(linhasVazias, u"\n\n"_s);
    return texto.trimmed();
}

QString semEspacoNoFim(const QString& texto) {
    qsizetype fim = texto.size();
    while (fim > 0 && texto.at(fim - 1).isSpace())
        --fim;
    return texto.left(fim);
}

} // namespace

MarcasDoPlano lerMarcasDoPlano(const QString& texto) {
    MarcasDoPlano r;
    r.construir = reConstruir().match(texto).hasMatch();
    r.semPlano = reSemPlano().match(texto).hasMatch();
    const bool plano = rePlanoPronto().match(texto).hasMatch() || rePlano().match(texto).hasMatch();

    QString t = texto;
    t.remove(reSemPlano());
    t.remove(rePlanoPronto());
    t.remove(rePlano());
    t.remove(reConstruir());
    t.remove(reColchetesNoFim());
    t = semMarcaPelaMetade(t);
    r.texto = arrumar(t);
    r.planoPronto = plano && !r.construir;
    return r;
}

MarcaDeProjeto lerMarcaDeProjeto(const QString& texto) {
    MarcaDeProjeto r;
    const auto achado = reProjeto().match(texto);
    r.temMarca = achado.hasMatch();
    if (r.temMarca) {
        const QString titulo = achado.captured(1).trimmed();
        if (!titulo.isEmpty())
            r.titulo = titulo;
    }
    QString t = texto;
    t.remove(reProjeto());
    t.remove(reProjetoInacabado());
    r.texto = arrumar(t);
    return r;
}

QString semMarcaPelaMetade(const QString& texto) {
    const qsizetype inicio = texto.lastIndexOf(u"[["_s);
    if (inicio < 0)
        return texto;
    QString cauda = texto.mid(inicio + 2).trimmed().toLower();
    if (cauda.endsWith(u"]]"_s))
        cauda = cauda.chopped(2).trimmed();

    static const std::array<QString, 7> palavras = {
        u"construir"_s,    u"sem-plano"_s, u"sem plano"_s, u"plano"_s,
        u"plano-pronto"_s, u"projeto"_s,   u"modelos"_s,
    };
    if (!cauda.isEmpty()) {
        bool comeco = false;
        for (const QString& palavra : palavras)
            comeco = comeco || palavra.startsWith(cauda);
        if (!comeco)
            return texto;
    }
    return semEspacoNoFim(texto.left(inicio));
}

QString textoSemMarcas(const QString& resposta) {
    return lerMarcasDoPlano(lerMarcaDeProjeto(resposta).texto).texto;
}

QString blocoDoPlanoNaTela(const QString& idioma, const Historico& historico) {
    QString plano;
    for (auto it = historico.crbegin(); it != historico.crend(); ++it) {
        if (it->papel == u"plano" && !it->texto.trimmed().isEmpty()) {
            plano = it->texto.trimmed();
            break;
        }
    }

    QStringList cabecalho;
    if (idioma == u"en") {
        cabecalho = {
            u"--- THE PLAN IS ON THEIR SCREEN"_s,
            u"The plan below is in front of the person, with the screen-template gallery. YOU "
            u"decide what happens to it. Answer in one sentence; if the plan has to change, say in "
            u"one sentence what changes. Then, alone on the last line, ONE of these marks:"_s,
            u"[[construir]]  they approved — build it now, following the plan"_s,
            u"[[plano-pronto]]  they want the plan changed — YOU rewrite the whole plan in this "
            u"reply, ending with this mark"_s,
            u"[[sem-plano]]  the plan is not what they want / they moved on — the plan stage ends"_s,
            u"Never repeat the plan back. The plan:"_s,
        };
    } else if (idioma == u"es") {
        cabecalho = {
            u"--- EL PLAN ESTÁ EN PANTALLA"_s,
            u"El plan de abajo está delante de la persona, con la galería de plantillas. QUIÉN "
            u"decide qué pasa con él eres TÚ. Responde en una frase; si hay que cambiar el plan, "
            u"di "
            u"en una frase qué cambia. Después, sola en la última línea, UNA de estas marcas:"_s,
            u"[[construir]]  lo aprobó — construye ahora, siguiendo el plan"_s,
            u"[[plano-pronto]]  quiere cambiar el plan — TÚ reescribes el plan entero en esta "
            u"respuesta, terminando con esta marca"_s,
            u"[[sem-plano]]  el plan no sirve / es otro tema — la etapa del plan termina"_s,
            u"Nunca repitas el plan. El plan:"_s,
        };
    } else {
        cabecalho = {
            u"--- O PLANO ESTÁ NA TELA"_s,
            u"O plano abaixo está na frente da pessoa, com a galeria de templates. Quem decide o "
            u"que acontece com ele é VOCÊ. Responda em uma frase; se o plano tiver de mudar, diga "
            u"em uma frase o que muda. Depois, sozinha na última linha, UMA destas marcas:"_s,
            u"[[construir]]  ela aprovou — constrói agora, seguindo o plano"_s,
            u"[[plano-pronto]]  ela quer mudar o plano — VOCÊ reescreve o plano inteiro nesta "
            u"resposta, terminando com esta marca"_s,
            u"[[sem-plano]]  o plano não serve / é outro assunto — a etapa do plano acaba"_s,
            u"Nunca repita o plano de volta. O plano:"_s,
        };
    }
    return cabecalho.join(u'\n') + u"\n<<<\n"_s + plano + u"\n>>>"_s;
}
