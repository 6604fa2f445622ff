/*
 * Finds the design templates offered for games, apps and sites, and turns a chosen one into
 * instructions for the agent. textoParaOAgente looks the template up, downloads its picture and
 * its code into the project's ".anexos" folder, and mentions each file only once it has been
 * written; limparReferencias later removes those files. A failed download or write only shortens
 * the text. The remaining functions guess the kind of project from its plan and requests, and find
 * or strip the "[[modelos]]" mark in a text.
 */
#include "nucleo/estilos.h"

#include "base/arquivos.h"
#include "base/costuras.h"
#include "nucleo/api.h"
#include "nucleo/api_rede.h"
#include "nucleo/config_remota.h"

#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>

using namespace Qt::Literals::StringLiterals;

namespace {

// What differs between the three kinds: the service folder, the files written into
// ".anexos" and the texts around a template's description.
struct DadosDoTipo {
    // Folder name in the address of the hosted files, the plural of the kind: "jogo" is served
    // from "jogos".
    QString pasta;
    // This name and template_ are what gravarAnexo writes and what the instructions quote.
    // limparReferencias repeats them in its own list, so a renamed or added file has to change
    // there as well.
    QString imagem;
    QString template_;
    // The abertura starts with a blank line and ends with a newline, because it is joined to text
    // before it and the "- Visual style:" line follows directly.
    QString abertura;
    QString fechamento;
    QString tamanho;
    // Put straight after the word "preview_screenshot", so it brings its own leading space: "
    // (device desktop)" for a site, and nothing for a game or an app.
    QString dispositivo;
    QString tela;
};

// Returns null for an unknown kind. Otherwise the pointer leads into a static table that is not
// changed after it is built, so it stays valid, also across a co_await.
const DadosDoTipo* dadosDoTipo(const QString& tipo) {
    static const QHash<QString, DadosDoTipo> porTipo{
        {u"jogo"_s,
         {u"jogos"_s, u"modelo-menu.jpg"_s, u"modelo-jogo.tsx"_s,
          u"\n\nMENU TEMPLATE — the person picked this game menu in the plan; it is the most "
          "important visual instruction. Copy the LAYOUT and the VISUAL STYLE of this menu on the "
          "title/menu screen: the same arrangement of the elements, the same kind of logo, "
          "buttons, panels and frames, the same colors, type feel and background mood. Change "
          "only the content: the game's real name in place of \"GAME TITLE\", the buttons and "
          "modes of the plan, art of this game's theme drawn in this style (gerar_imagem for the "
          "background/key art when it helps).\n"_s,
          u"Where this differs from the default menu recipe of the game-look skill (pills, green "
          "PLAY, three tiles), the template wins. Keep the game-look rules for the play, pause "
          "and game-over screens, and draw the pause and game-over panels in the same style as "
          "this menu. The gameplay itself follows the plan, not the template."_s,
          u"1024x1536"_s, QString(), u"title/menu screen"_s}},
        {u"app"_s,
         {u"apps"_s, u"modelo-app.jpg"_s, u"modelo-app.tsx"_s,
          u"\n\nAPP TEMPLATE — the person picked this app design in the plan; it is the most "
          "important visual instruction. Copy the LAYOUT and the VISUAL STYLE of this home screen "
          "on the main screen of the app: the same structure (header, hero/card arrangement, "
          "lists, navigation bar), the same colors, corner radius, shadows, type feel and icon "
          "style. Change only the content: the real app name in place of \"APP NAME\", the "
          "sections, data and actions of the plan (the template's sample content, like money or "
          "food, is only an example). Use the same design system on every other screen, so the "
          "whole app looks like it.\n"_s,
          u"Where this differs from the default look of the professional-app-layout skill, the "
          "template wins. Screens and features follow the plan."_s,
          u"1024x1536"_s, QString(), u"main screen"_s}},
        {u"site"_s,
         {u"sites"_s, u"modelo-site.jpg"_s, u"modelo-site.tsx"_s,
          u"\n\nWEBSITE TEMPLATE — the person picked this website design in the plan; it is the "
          "most important visual instruction. Copy the LAYOUT and the VISUAL STYLE of this "
          "homepage on the top of the home page (navigation and hero, then the first section): "
          "the same arrangement, the same colors, type pairing, button style, spacing and image "
          "treatment. Change only the content: the real brand name in place of \"BRAND NAME\", "
          "the texts, sections and photos of the plan (the template's sample business is only an "
          "example; gerar_imagem for photos in the same mood). Carry the same design system "
          "through the rest of the page and the other pages, and make it responsive (on a phone "
          "the hero stacks).\n"_s,
          u"Where this differs from the default look of the frontend-design skill, the template "
          "wins. Content and pages follow the plan."_s,
          u"1536x1024"_s, u" (device desktop)"_s, u"top of the home page"_s}},
    };
    const auto it = porTipo.constFind(tipo);
    return it == porTipo.constEnd() ? nullptr : &*it;
}

QString parteDaImagem(const DadosDoTipo& e) {
    // Begins with a space because it continues the paragraph of the fechamento; parteDoTemplate
    // begins with a blank line and so reads correctly with or without this part before it.
    return u" The picture is `.anexos/%1` (%2): open it with your read tool if you can see "
           "images, and compare your result with it through preview_screenshot%3. It is a "
           "reference only: do not ship it, do not use it as an image in the app."_s.arg(
               e.imagem, e.tamanho, e.dispositivo);
}

QString parteDoTemplate(const DadosDoTipo& e) {
    return u"\n\nTHE TEMPLATE IN CODE — `.anexos/%1` is this same design already written as a "
           "React + Tailwind component, and it is the SOURCE OF TRUTH for the look (the picture "
           "is only for checking the result). READ IT FIRST and rebuild the %2 from it: keep the "
           "same structure, the same Tailwind classes, the same font `@import` and font "
           "families, the same colors, radii, shadows and spacing, and the same little "
           "sub-components. Change only the CONTENT (real name, real sections, real data of the "
           "plan) — the template's sample texts are placeholders.\nEvery `data-img=\"<name>\"` "
           "element is a HOLE FOR A PICTURE, not decoration: generate each one with gerar_imagem "
           "using its `data-img-prompt` as the brief, rewritten for this project's theme, and put "
           "the generated file in place of the placeholder div, keeping the same size and "
           "rounding classes. Anything drawn with HTML/CSS/SVG in the template (charts, bars, "
           "rings, badges) stays HTML/CSS/SVG — never replace it with an image.\nThe template's "
           "`@import` of a Google font is PART OF THE DESIGN: keep that family and those "
           "weights, with a fallback in the same `font-family` — this one case overrides the "
           "\"no external fonts\" rule of AGENTS.md. Do not add any font the template did not "
           "ask for.\nDo not ship the file itself and do not import from `.anexos/`: copy what "
           "you need into the app's own source."_s.arg(e.template_, e.tela);
}

// From the configured base address: the environment override of the service's address
// does not move where the style files are hosted.
QString urlDoArquivo(const QString& tipo, const QString& resto) {
    QString base = ConfigRemota::atual().urlBaseConfigurada();
    // Drops every trailing slash, so a base set with one, two or none gives the same address once
    // "/assets/img/" is added.
    while (base.endsWith(u'/'))
        base.chop(1);
    const DadosDoTipo* e = dadosDoTipo(tipo);
    return base + u"/assets/img/"_s + (e ? e->pasta : QString()) + u'/' + resto;
}

// A plain GET without credentials: the files are public. None for any other status than
// 200, a failure or the time limit.
QCoro::Task<std::optional<QByteArray>> _baixar(QString endereco) {
    // Whatever throws inside, from the address check to the reading of the reply, is logged and
    // becomes none, so callers have a single failure case to handle.
    try {
        QNetworkRequest req{QUrl(endereco)};
        // With this policy Qt does not follow a redirect by itself; it waits for the reply's
        // redirectAllowed signal.
        req.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::UserVerifiedRedirectPolicy);
        exigirEndereco(req, ComoFalhar::erroSimples);
        // Named: GCC 12 destroys an aggregate temporary of a co_await expression twice.
        const LimitesDaResposta limites{.limite = costuras().limiteDoEstilo,
                                        .detalheDoPrazo = u"tempo esgotado"_s};
        const RespostaRecebida r =
            co_await receber(Api::cliente().get(req), limites, ComoFalhar::erroSimples);
        if (r.status != 200)
            co_return std::nullopt;
        co_return r.resposta->readAll();
    } catch (const std::exception& e) {
        qInfo("estilo: não baixei %s: %s", qPrintable(endereco), e.what());
    }
    co_return std::nullopt;
}

// Writes one file into ".anexos"; false (with a console line) when it could not.
bool gravarAnexo(const QString& pasta, const QString& nome, const QByteArray& bytes,
                 const char* oQue) {
    try {
        const QString anexos = pasta + u"/.anexos"_s;
        // mkpath also succeeds when the folder already exists, so the second file of a job passes
        // here too.
        if (!QDir().mkpath(anexos))
            throw std::runtime_error("não criei .anexos");
        gravarInteiro(anexos + u'/' + nome, bytes);
        return true;
    } catch (const std::exception& e) {
        qInfo("estilo: não gravei %s: %s", oQue, e.what());
        return false;
    }
}

} // namespace

// Any language other than "en" and "es", "fr" for example, gets the Portuguese name.
const QString& EstiloDeModelo::nome(const QString& idioma) const {
    if (idioma == u"en"_s)
        return nomeEn;
    if (idioma == u"es"_s)
        return nomeEs;
    return nomePt;
}

const QList<EstiloDeModelo>& Estilos::lista(const QString& tipo) {
    // Gives the returned reference something lasting to point to for an unknown kind, so callers
    // can loop over the result or test isEmpty without a special case.
    static const QList<EstiloDeModelo> nenhum;
    const auto& tabela = tabelaDeEstilos();
    const auto it = tabela.constFind(tipo);
    return it == tabela.constEnd() ? nenhum : *it;
}

// Walks the kind's list in order and returns a copy of the first match. The same id under another
// kind is not found.
std::optional<EstiloDeModelo> Estilos::achar(const QString& tipo,
                                             const std::optional<QString>& id) {
    if (!id)
        return std::nullopt;
    for (const EstiloDeModelo& m : lista(tipo))
        if (m.id == *id)
            return m;
    return std::nullopt;
}

QString Estilos::urlMiniatura(const QString& tipo, const QString& id) {
    return urlDoArquivo(tipo, id + u".webp"_s);
}

// For kind "jogo" and id "a1" the path ends in "/assets/img/jogos/ref/a1.jpg", while the thumbnail
// sits one level up as "jogos/a1.webp" and the code is "jogos/tsx/a1.tsx".
QString Estilos::urlReferencia(const QString& tipo, const QString& id) {
    return urlDoArquivo(tipo, u"ref/"_s + id + u".jpg"_s);
}

QString Estilos::urlTemplate(const QString& tipo, const QString& id) {
    return urlDoArquivo(tipo, u"tsx/"_s + id + u".tsx"_s);
}

// The parameters are taken by value because the coroutine suspends during the downloads, when a
// caller's temporaries may already be gone. An unknown kind or id gives an empty text, with
// nothing downloaded or written.
QCoro::Task<QString> Estilos::textoParaOAgente(QString tipo, QString id, QString pasta) {
    const auto modelo = achar(tipo, id);
    const DadosDoTipo* e = dadosDoTipo(tipo);
    if (!modelo || !e)
        co_return QString();

    // Stays empty unless the download, the size check and the write all succeed, in that order, so
    // the agent is not sent to a file that is absent. A body of exactly 1000 bytes is still
    // refused.
    QString imagem;
    // A tiny body is an error page or a placeholder, not a picture worth opening.
    if (const auto bytes = co_await _baixar(urlReferencia(tipo, id));
        bytes && bytes->size() > 1000 && gravarAnexo(pasta, e->imagem, *bytes, "a referência"))
        imagem = parteDaImagem(*e);

    QString codigo;
    const auto fonte = co_await _baixar(urlTemplate(tipo, id));
    // A failed download turns into an empty string, which the "export default" test below rejects,
    // so it needs no branch of its own.
    const QString tsx = QString::fromUtf8(fonte.value_or(QByteArray()));
    // A component module has this phrase, while an HTML page answered with status 200 normally
    // does not. The picture and the code are independent: either can be missing without affecting
    // the other.
    if (tsx.contains(u"export default"_s) &&
        gravarAnexo(pasta, e->template_, tsx.toUtf8(), "o template"))
        codigo = parteDoTemplate(*e);

    // The order matters for the joins: the newline after the layout ends the list, the fechamento
    // opens a new paragraph, and the picture's sentence carries that paragraph on.
    co_return e->abertura + u"- Visual style: "_s + modelo->visual + u"\n- Layout: "_s +
        modelo->layout + u'\n' + e->fechamento + imagem + codigo;
}

void Estilos::limparReferencias(const QString& pasta) {
    const QString anexos = pasta + u"/.anexos"_s;
    // Covers the files of all three kinds, so the caller need not know which template was used;
    // removing a file that does not exist merely returns false.
    for (const QString& nome : {u"modelo-menu.jpg"_s, u"modelo-app.jpg"_s, u"modelo-site.jpg"_s,
                                u"modelo-jogo.tsx"_s, u"modelo-app.tsx"_s, u"modelo-site.tsx"_s})
        QFile::remove(anexos + u'/' + nome);
    // Other attachments keep the folder; rmdir refuses a folder that is not empty.
    QDir(pasta).rmdir(u".anexos"_s);
}

std::optional<QString> Estilos::tipoDoPlano(const QString& plano, const QStringList& pedidos,
                                            const std::optional<QString>& aba) {
    // Unicode properties make \b count accented letters as part of a word. Without them an
    // accented letter would act as a word boundary, and a listed word could match inside a longer
    // one.
    constexpr auto opcoes =
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption;
    static const QRegularExpression jogo(
        u"\\b(jogos?|games?|juegos?|jogar|jugar|arcade|fliperama|minigames?|tetris|quiz)\\b"_s,
        opcoes);
    static const QRegularExpression site(
        u"\\b(sites?|websites?|landing|landingpages?|homepage|home ?page|sitio|portf[oó]lios?|"
        "blogs?)\\b"_s,
        opcoes);
    // Tried on the person's requests only: "página" in the plan alone leaves the kind at "app".
    static const QRegularExpression pagina(u"\\bp[aá]ginas?\\b"_s, opcoes);
    const auto algumPedido = [&pedidos](const QRegularExpression& re) {
        return std::any_of(pedidos.begin(), pedidos.end(),
                           [&re](const QString& p) { return re.match(p).hasMatch(); });
    };

    // "app" is the answer when no word matches. Games are tested before sites, so a plan for "a
    // quiz website" gives "jogo", and the tab cannot change that. A plan that gives "app" under
    // the tab "site" ends as "site".
    QString tipo = u"app"_s;
    if (jogo.match(plano).hasMatch() || algumPedido(jogo))
        tipo = u"jogo"_s;
    else if (site.match(plano).hasMatch() || algumPedido(site) || algumPedido(pagina))
        tipo = u"site"_s;
    // The tab chooses between app and site; a game stays a game.
    if (aba && *aba != u"jogo"_s && tipo != u"jogo"_s)
        tipo = *aba;
    // A kind taken from the tab may be one without templates; none is returned then, so a kind
    // that comes back has at least one to show.
    if (lista(tipo).isEmpty())
        return std::nullopt;
    return tipo;
}

namespace {
// Accepts "[[modelos]]" as well as "[[ Modelos : site ]]", in any letter case. The kind is the
// only captured group; another word in its place, as in "[[modelos: blog]]", means no match.
const QRegularExpression& marcaDeModelos() {
    static const QRegularExpression re(
        u"\\[\\[\\s*modelos\\s*(?::\\s*(jogo|app|site)\\s*)?\\]\\]"_s,
        QRegularExpression::CaseInsensitiveOption);
    return re;
}
} // namespace

// The result has three cases: none without a mark, an empty string for a mark that names no kind,
// and the kind in lower case, so "[[modelos: JOGO]]" gives "jogo". The first complete mark wins.
std::optional<QString> Estilos::marcadorDeModelos(const QString& texto) {
    // Every mark opens with "[[": the text is scanned for its first character (a vectorised
    // search, one quick pass over a reply of megabytes) and the pattern tried only where "[["
    // occurs.
    for (qsizetype de = texto.indexOf(u'['); de >= 0 && de + 1 < texto.size();
         de = texto.indexOf(u'[', de + 1)) {
        // The search moves on by one character, not two, so "[[[modelos]]" is found: the pattern
        // fails at 0, where a third bracket follows, and matches at 1.
        if (texto.at(de + 1) != u'[')
            continue;
        // Anchoring ties the match to this offset; otherwise each failed try would scan the rest
        // of the text.
        const auto m = marcaDeModelos().match(texto, de, QRegularExpression::NormalMatch,
                                              QRegularExpression::AnchorAtOffsetMatchOption);
        if (m.hasMatch())
            return m.captured(1).toLower();
    }
    return std::nullopt;
}

QString Estilos::semMarcadorDeModelos(const QString& texto) {
    static const QRegularExpression linhas(u"\\n{3,}"_s);
    QString s = texto;
    // Removal comes before the newline clean-up because it creates the long runs:
    // "a\n\n[[modelos]]\n\nb" leaves four newlines in a row, which then shrink to two. A text that
    // was nothing but a mark ends up empty.
    s.remove(marcaDeModelos());
    s.replace(linhas, u"\n\n"_s);
    return s.trimmed();
}
