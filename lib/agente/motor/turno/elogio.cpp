#include "agente/motor/turno/elogio.h"

#include <QStringList>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace {

// The word lists of the praise test, all normalised (no accents, lower case). A phrase of
// several words matches only as whole words.
struct Palavras {
    // A complaint turns any thanks into a request to fix something.
    QStringList queixa{
        u"mas"_s,         u"porem"_s,         u"contudo"_s,     u"ainda nao"_s, u"nao funciona"_s,
        u"quebrou"_s,     u"bug"_s,           u"erro"_s,        u"falta"_s,     u"but"_s,
        u"however"_s,     u"does not work"_s, u"doesnt work"_s, u"broken"_s,    u"pero"_s,
        u"sin embargo"_s, u"no funciona"_s,
    };
    // An order means there is more work: the message is a request, not praise.
    QStringList ordem{
        u"faca"_s,     u"faz"_s,       u"fazer"_s,    u"crie"_s,    u"criar"_s,    u"cria"_s,
        u"adicione"_s, u"adicionar"_s, u"adiciona"_s, u"corrija"_s, u"corrigir"_s, u"corrige"_s,
        u"troque"_s,   u"trocar"_s,    u"troca"_s,    u"mude"_s,    u"mudar"_s,    u"muda"_s,
        u"ajuste"_s,   u"ajustar"_s,   u"quero"_s,    u"preciso"_s, u"precisa"_s,  u"pode"_s,
        u"poderia"_s,  u"gere"_s,      u"gerar"_s,    u"gera"_s,    u"coloque"_s,  u"colocar"_s,
        u"instale"_s,  u"instalar"_s,  u"apague"_s,   u"apagar"_s,  u"remova"_s,   u"remover"_s,
        u"abra"_s,     u"abrir"_s,     u"feche"_s,    u"fechar"_s,  u"mande"_s,    u"mandar"_s,
        u"envie"_s,    u"enviar"_s,    u"leia"_s,     u"ler"_s,     u"mostre"_s,   u"mostrar"_s,
        u"explique"_s, u"explicar"_s,  u"create"_s,   u"make"_s,    u"build"_s,    u"add"_s,
        u"fix"_s,      u"change"_s,    u"update"_s,   u"use"_s,     u"run"_s,      u"open"_s,
        u"close"_s,    u"send"_s,      u"show"_s,     u"explain"_s, u"haz"_s,      u"hacer"_s,
        u"agrega"_s,   u"arregla"_s,   u"cambia"_s,   u"abre"_s,    u"cierra"_s,   u"manda"_s,
    };
    QStringList agradecimento{
        u"obrigado"_s,
        u"obrigada"_s,
        u"obrigadu"_s,
        u"valeu"_s,
        u"valeuu"_s,
        u"agradeco"_s,
        u"agradecido"_s,
        u"agradecida"_s,
        u"grato"_s,
        u"grata"_s,
        u"perfeito"_s,
        u"perfeita"_s,
        u"amei"_s,
        u"adorei"_s,
        u"arrasou"_s,
        u"maravilha"_s,
        u"sensacional"_s,
        u"excelente"_s,
        u"incrivel"_s,
        u"otimo trabalho"_s,
        u"muito bom"_s,
        u"muito boa"_s,
        u"ficou otimo"_s,
        u"ficou otima"_s,
        u"ficou perfeito"_s,
        u"funcionou perfeitamente"_s,
        u"deu certo"_s,
        u"melhor impossivel"_s,
        u"thanks"_s,
        u"thank you"_s,
        u"thx"_s,
        u"appreciate"_s,
        u"appreciated"_s,
        u"perfect"_s,
        u"love it"_s,
        u"awesome"_s,
        u"amazing"_s,
        u"brilliant"_s,
        u"excellent"_s,
        u"well done"_s,
        u"good job"_s,
        u"great job"_s,
        u"worked"_s,
        u"gracias"_s,
        u"muchas gracias"_s,
        u"perfecto"_s,
        u"genial"_s,
        u"estupendo"_s,
        u"increible"_s,
        u"muy bien"_s,
        u"funciono"_s,
        u"quedo perfecto"_s,
    };
    // Short words that praise only in a short message: "top" or "boa" inside a long one is
    // something else.
    QStringList elogioCurto{
        u"top"_s,   u"massa"_s, u"boa"_s,   u"great"_s,        u"nice"_s,  u"cool"_s,
        u"otimo"_s, u"otima"_s, u"legal"_s, u"bom trabalho"_s, u"bueno"_s, u"bien"_s,
    };
};

const Palavras& palavras() {
    static const Palavras p;
    return p;
}

// Beyond this the message says more than thanks.
constexpr qsizetype maximo = 240;
constexpr qsizetype maximoDoElogioCurto = 60;

QChar semAcento(QChar c) {
    static const QString de = u"áàâãäéèêëíìîïóòôõöúùûüçñý"_s;
    static const QString para = u"aaaaaeeeeiiiiooooouuuucny"_s;
    const qsizetype i = de.indexOf(c);
    return i < 0 ? c : para.at(i);
}

// Lower case without accents; every run of anything but a-z, 0-9 and "?" is one blank.
QString _normalizar(const QString& texto) {
    QString r;
    r.reserve(texto.size());
    bool branco = false;
    for (const QChar original : texto.toLower()) {
        const QChar c = semAcento(original);
        const bool fica = (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'?';
        if (fica) {
            if (branco && !r.isEmpty())
                r += u' ';
            r += c;
        }
        branco = !fica;
    }
    return r;
}

// Some word of the list as a whole word (or whole words) of the normalised text.
bool _tem(const QString& texto, const QStringList& lista) {
    const QString cercado = u' ' + texto + u' ';
    for (const QString& palavra : lista)
        if (cercado.contains(u' ' + palavra + u' '))
            return true;
    return false;
}

} // namespace

bool pareceAgradecimento(const QString& texto) {
    const QString t = _normalizar(texto);
    const Palavras& p = palavras();
    if (t.isEmpty() || t.size() > maximo)
        return false;
    if (_tem(t, p.queixa))
        return false;
    // "show" is also an order ("show me"); alone it is praise.
    if (t == u"show" || t == u"show de bola")
        return true;
    if (_tem(t, p.ordem))
        return false;
    if (_tem(t, p.agradecimento))
        return true;
    if (t.size() > maximoDoElogioCurto)
        return false;
    // "top 3", "top?": a question or a ranking, not praise.
    if (std::any_of(t.begin(), t.end(),
                    [](QChar c) { return c == u'?' || (c >= u'0' && c <= u'9'); }))
        return false;
    return _tem(t, p.elogioCurto);
}
