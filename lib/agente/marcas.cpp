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

// The words a mark begins with, for a "[[" still being written at the end of a text.
const std::array<QString, 7>& palavrasDeMarca() {
    static const std::array<QString, 7> palavras = {
        u"construir"_s,    u"sem-plano"_s, u"sem plano"_s, u"plano"_s,
        u"plano-pronto"_s, u"projeto"_s,   u"modelos"_s,
    };
    return palavras;
}

QStringView semBrancosNoInicio(QStringView t) {
    qsizetype i = 0;
    while (i < t.size() && t[i].isSpace())
        ++i;
    return t.mid(i);
}

QStringView semBrancosNoFim(QStringView t) {
    qsizetype n = t.size();
    while (n > 0 && t[n - 1].isSpace())
        --n;
    return t.first(n);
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

    if (!cauda.isEmpty()) {
        bool comeco = false;
        for (const QString& palavra : palavrasDeMarca())
            comeco = comeco || palavra.startsWith(cauda);
        if (!comeco)
            return texto;
    }
    return semBrancosNoFim(QStringView(texto).first(inicio)).toString();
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

// --- The cleaning of a growing reply ---

namespace {

// The patterns of the removal steps, and for the removals at the very end the same without the
// anchor, to tell whether more text could still make them match.
enum Marca { mProjeto, mProjetoNoFim, mSemPlano, mPlanoPronto, mPlano, mConstruir, mColchetes };

const QRegularExpression& padraoDe(int marca) {
    switch (marca) {
    case mProjeto:
        return reProjeto();
    case mProjetoNoFim:
        return reProjetoInacabado();
    case mSemPlano:
        return reSemPlano();
    case mPlanoPronto:
        return rePlanoPronto();
    case mPlano:
        return rePlano();
    case mConstruir:
        return reConstruir();
    default:
        return reColchetesNoFim();
    }
}

const QRegularExpression& comecoDe(int marca) {
    static const auto projeto = semCaixa(uR"(\[\[\s*projeto[^\]\n]*)"_s);
    static const QRegularExpression colchetes(uR"(\[\[\s*)"_s);
    return marca == mProjetoNoFim ? projeto : colchetes;
}

// A character that ends every run of blanks, and that no mark can end with or begin with.
bool firme(QChar c) {
    return !c.isSpace() && c != u'[' && c != u']';
}

// The position right after the last firm character before `limite`; 0 when there is none.
qsizetype depoisDoUltimoFirme(QStringView texto, qsizetype limite) {
    while (limite > 0 && !firme(texto[limite - 1]))
        --limite;
    return limite;
}

// The tidying's replacements without its trimming, in one pass: blanks before a line break go,
// other runs of two or more blanks become one, at most two line breaks in a row.
QString arrumarPorDentro(QStringView texto) {
    QString r;
    r.reserve(texto.size());
    int quebras = 0; // line breaks just written, with only dropped blanks between them
    const qsizetype n = texto.size();
    for (qsizetype i = 0; i < n;) {
        const QChar c = texto[i];
        if (c == u' ' || c == u'\t') {
            qsizetype j = i + 1;
            while (j < n && (texto[j] == u' ' || texto[j] == u'\t'))
                ++j;
            if (j < n && texto[j] == u'\n') {
                i = j; // blanks before a line break
                continue;
            }
            r += j - i == 1 ? c : QChar(u' ');
            quebras = 0;
            i = j;
        } else if (c == u'\n') {
            if (++quebras <= 2)
                r += c;
            ++i;
        } else {
            // A run of other characters goes over as it is.
            qsizetype j = i + 1;
            while (j < n && texto[j] != u' ' && texto[j] != u'\t' && texto[j] != u'\n')
                ++j;
            r += texto.sliced(i, j - i);
            quebras = 0;
            i = j;
        }
    }
    return r;
}

} // namespace

RespostaLimpa::RespostaLimpa() {
    // In the order textoSemMarcas applies them: the project mark's reader, then the plan's.
    const std::array<std::pair<Etapa::Tipo, int>, 10> ordem{{
        {Etapa::remocao, mProjeto},
        {Etapa::remocaoNoFim, mProjetoNoFim},
        {Etapa::arrumacao, 0},
        {Etapa::remocao, mSemPlano},
        {Etapa::remocao, mPlanoPronto},
        {Etapa::remocao, mPlano},
        {Etapa::remocao, mConstruir},
        {Etapa::remocaoNoFim, mColchetes},
        {Etapa::meiaMarca, 0},
        {Etapa::arrumacao, 0},
    }};
    for (size_t i = 0; i < ordem.size(); ++i) {
        m_etapas[i].tipo = ordem[i].first;
        m_etapas[i].marca = ordem[i].second;
    }
}

void RespostaLimpa::zerar() {
    for (Etapa& e : m_etapas) {
        e.pendente.clear();
        e.comecou = false;
    }
    m_texto.clear();
    m_fixo = 0;
}

void RespostaLimpa::acrescentar(QStringView mais) {
    if (mais.isEmpty())
        return;
    // What one step lets go of is the next step's input for good; what it holds back, followed
    // by what the steps before it hold back, gives the end of its output for now.
    QString firmeDaEtapa = mais.toString();
    QString resto;
    for (Etapa& e : m_etapas) {
        QString firmeAgora = e.receber(firmeDaEtapa);
        resto = e.fim(std::move(resto));
        firmeDaEtapa = std::move(firmeAgora);
    }
    m_texto.truncate(m_fixo);
    m_texto += firmeDaEtapa;
    m_fixo = m_texto.size();
    m_texto += resto;
}

QString RespostaLimpa::Etapa::receber(QStringView mais) {
    pendente += mais;
    const qsizetype ate = fronteira();
    if (ate == 0)
        return {};
    const QStringView solto = QStringView(pendente).first(ate);
    QString saida;
    switch (tipo) {
    case remocao:
        saida = solto.toString();
        if (solto.contains(u"[["))
            saida.remove(padraoDe(marca));
        break;
    case remocaoNoFim:
    case meiaMarca:
        // Nothing held back could reach the end of the text any more.
        saida = solto.toString();
        break;
    case arrumacao:
        saida = arrumarPorDentro(solto);
        if (!comecou) {
            saida = semBrancosNoInicio(saida).toString();
            comecou = true;
        }
        break;
    }
    pendente.remove(0, ate);
    return saida;
}

QString RespostaLimpa::Etapa::fim(QString resto) const {
    QString texto = pendente + resto;
    switch (tipo) {
    case remocao:
    case remocaoNoFim:
        // Every mark begins with "[[".
        if (texto.contains(u"[["))
            texto.remove(padraoDe(marca));
        return texto;
    case meiaMarca:
        return semMarcaPelaMetade(texto);
    case arrumacao: {
        const QString arrumado = arrumarPorDentro(texto);
        QStringView v = semBrancosNoFim(arrumado);
        if (!comecou)
            v = semBrancosNoInicio(v);
        return v.toString();
    }
    }
    return texto;
}

qsizetype RespostaLimpa::Etapa::fronteira() const {
    const QStringView t = pendente;
    qsizetype ate = depoisDoUltimoFirme(t, t.size());
    if (tipo == arrumacao)
        return ate; // blanks are all it changes
    while (ate > 0) {
        qsizetype abre = -1;
        for (qsizetype i = t.indexOf(u'['); i >= 0 && i < ate; i = t.indexOf(u'[', i + 1)) {
            if (aberto(t, i, ate)) {
                abre = i;
                break;
            }
        }
        if (abre < 0)
            return ate;
        ate = depoisDoUltimoFirme(t, abre);
    }
    return 0;
}

bool RespostaLimpa::Etapa::aberto(QStringView texto, qsizetype inicio, qsizetype fim) const {
    // Every mark begins with "[[": a "[" followed by anything else opens nothing.
    if (inicio + 1 >= fim)
        return true;
    if (texto[inicio + 1] != u'[')
        return false;
    if (tipo == meiaMarca) {
        // As semMarcaPelaMetade reads the tail of the last "[[": the text after it could still
        // turn out to be the beginning of a mark's word.
        const QString cauda =
            texto.sliced(inicio + 2, fim - inicio - 2).trimmed().toString().toLower();
        if (cauda.isEmpty())
            return true;
        for (const QString& palavra : palavrasDeMarca())
            if (palavra.startsWith(cauda))
                return true;
        return false;
    }
    if (tipo == arrumacao)
        return false;

    // Most "[[" in a reply are no mark (code, wiki links): the first letter after the blanks
    // tells, before any pattern runs. Blanks are skipped generously and a letter outside ASCII
    // is left to the pattern, whose caseless match folds it.
    qsizetype i = inicio + 2;
    while (i < fim && texto[i].isSpace())
        ++i;
    if (i == fim)
        return true;
    const char16_t letra = texto[i].unicode();
    if (letra < 0x80) {
        const char16_t minuscula = letra >= u'A' && letra <= u'Z' ? letra + 32 : letra;
        const bool comecaMarca =
            marca == mProjeto || marca == mProjetoNoFim
                ? minuscula == u'p'
                : (minuscula == u's' || minuscula == u'p' || minuscula == u'c');
        if (!comecaMarca)
            return false;
    }

    // Only the text from the "[[" on is given to the pattern: the subject is checked in full
    // before each match.
    const QStringView trecho = texto.sliced(inicio, fim - inicio);
    if (tipo == remocao) {
        // A partial match: the text ran out in the middle of a possible mark.
        const auto m = padraoDe(marca).match(trecho, 0, QRegularExpression::PartialPreferFirstMatch,
                                             QRegularExpression::AnchorAtOffsetMatchOption);
        return m.hasPartialMatch();
    }
    const auto m = comecoDe(marca).match(trecho, 0, QRegularExpression::PartialPreferFirstMatch,
                                         QRegularExpression::AnchorAtOffsetMatchOption);
    return m.hasPartialMatch() || (m.hasMatch() && m.capturedEnd() == trecho.size());
}
