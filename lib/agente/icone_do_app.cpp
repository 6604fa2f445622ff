/*
 * Works out from a project's files whether it still needs an icon or a cover, reads what its page
 * says about it, composes the prompts for the pictures, and adds the icon tags to a page. The
 * functions keep no state between them, so the caller carries each result onward: the title and
 * description from cabecaDoApp fit usuarioDaDescricao, and the JSON keys that sistemaDaDescricao
 * asks for match the parameters of the two picture prompts. Only marcarPaginaComOIcone writes to
 * disk; it leaves the choice and placing of tags to paginaComOIcone, which works on text alone.
 */
#include "agente/icone_do_app.h"

#include "plataforma/arquivo_confinado.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr qsizetype pedidoNoMaximo = 2500;

QString publico(const QString& pasta, const QString& nome) {
    return QDir(pasta).filePath(u"public/"_s + nome);
}

// "#rrggbb" and nothing else: the only colour form written into a page.
bool corSegura(const QString& cor) {
    static const QRegularExpression hex(u"^#[0-9a-fA-F]{6}$"_s);
    return hex.match(cor).hasMatch();
}

} // namespace

bool precisaDeIcone(const QString& pasta) {
    // The finished icon settles the matter before the favicon is looked at, so a project with both
    // files is done even if its favicon is still the template's.
    if (QFileInfo::exists(publico(pasta, u"icone-512.png"_s)))
        return false;
    QFile favicon(publico(pasta, u"favicon.png"_s));
    if (!favicon.open(QIODevice::ReadOnly))
        return true;
    QCryptographicHash md5(QCryptographicHash::Md5);
    // The digest is fed from the open file up to its end; a read error counts as needing an icon,
    // the same as a missing favicon.
    if (!md5.addData(&favicon))
        return true;
    // toHex gives lowercase digits and the comparison is exact, so the constant in the header has
    // to stay lowercase.
    return md5.result().toHex() == md5DoFaviconDoMolde;
}

bool precisaDeCapa(const QString& pasta) {
    return !QFileInfo::exists(publico(pasta, u"capa.jpg"_s));
}

CabecaDoApp cabecaDoApp(const QString& pasta) {
    QFile arquivo(QDir(pasta).filePath(u"index.html"_s));
    if (!arquivo.open(QIODevice::ReadOnly))
        return {};
    // Bytes that are not valid UTF-8 become replacement characters instead of failing, which is
    // harmless here because this text is never written back.
    const QString pagina = QString::fromUtf8(arquivo.readAll());
    static const QRegularExpression titulo(u"<title\\b[^>]*>([\\s\\S]*?)</title\\s*>"_s,
                                           QRegularExpression::CaseInsensitiveOption);
    // The content must follow the name within the same tag; a meta written the other way
    // round is passed over.
    static const QRegularExpression descricao(
        u"<meta\\b[^>]*?\\bname\\s*=\\s*([\"'])description\\1[^>]*?\\bcontent\\s*=\\s*([\"'])"
        u"([\\s\\S]*?)\\2"_s,
        QRegularExpression::CaseInsensitiveOption);
    CabecaDoApp cabeca;
    // Without a match captured gives a null string, so a page lacking a title ends with an empty
    // one. Entities such as "&amp;" stay as they are written.
    cabeca.titulo = titulo.match(pagina).captured(1).trimmed();
    if (cabeca.titulo.compare(u"app"_s, Qt::CaseInsensitive) == 0)
        cabeca.titulo.clear();
    // Groups 1 and 2 hold the quote marks around the name and the content, so the text is group 3.
    // It ends at the same kind of quote that opened it: content="it's ready" is read whole.
    cabeca.descricao = descricao.match(pagina).captured(3).trimmed();
    return cabeca;
}

std::optional<QString> paginaComOIcone(const QString& pagina, const QString& cor1) {
    static const QRegularExpression temaNomeado(u"\\bname\\s*=\\s*([\"'])theme-color\\1"_s,
                                                QRegularExpression::CaseInsensitiveOption);
    // The white space before the closing tag is part of the match, so the inserted block can set
    // its own line breaks, while the group keeps the tag as the page spells it.
    static const QRegularExpression fimDaCabeca(u"\\s*(</head\\s*>)"_s,
                                                QRegularExpression::CaseInsensitiveOption);
    QStringList faltam;
    // A mention anywhere in the page counts as present. This is also what makes a second run add
    // no second link.
    if (!pagina.contains(u"apple-touch-icon"_s, Qt::CaseInsensitive))
        faltam << u"<link rel=\"apple-touch-icon\" href=\"./apple-touch-icon.png\" />"_s;
    // An unusable colour drops only this tag; the link above can still go in.
    if (!temaNomeado.match(pagina).hasMatch() && corSegura(cor1))
        faltam << u"<meta name=\"theme-color\" content=\"%1\" />"_s.arg(cor1);
    if (faltam.isEmpty())
        return std::nullopt;
    const QRegularExpressionMatch fim = fimDaCabeca.match(pagina);
    if (!fim.hasMatch())
        return std::nullopt;
    QString bloco;
    for (const QString& tag : std::as_const(faltam))
        bloco += u"\n    "_s + tag;
    // With only the link missing, "\n  </head>" becomes "\n    <link ... />\n  </head>": tags
    // indented by four spaces, the closing one by two.
    bloco += u"\n  "_s + fim.captured(1);
    QString nova = pagina;
    // Replaces by position, so the text of the block is taken literally and a later closing head
    // tag is left alone.
    nova.replace(fim.capturedStart(), fim.capturedLength(), bloco);
    return nova;
}

bool marcarPaginaComOIcone(const QString& pasta, const QString& relativo, const QString& cor1) {
    // Tested before anything is read, and only for the page itself; links among the folders on the
    // way are left to the confined read and write.
    if (QFileInfo(QDir(pasta).filePath(relativo)).isSymLink())
        return false;
    try {
        // Latin-1 both ways keeps every byte as it was, whatever the page's encoding: only
        // ASCII is matched and added.
        const std::optional<QString> nova =
            paginaComOIcone(QString::fromLatin1(Plataforma::lerConfinado(pasta, relativo)), cor1);
        if (!nova)
            return false;
        // Nothing is lost in this conversion: the page came in as Latin-1, and the added tags are
        // ASCII because the colour passed corSegura. A UTF-8 "é" is two characters here and leaves
        // as the same two bytes.
        Plataforma::gravarConfinado(pasta, relativo, nova->toLatin1());
        return true;
    } catch (const std::exception&) {
        // A failed read or write gives the same answer as a page that needed nothing, so the
        // caller cannot tell them apart.
        return false;
    }
}

// The pieces are joined with + instead of arg, so a "%1" inside the symbol's text would stay as it
// is.
QString promptDoIcone(const QString& simbolo, const QString& cor1, const QString& cor2) {
    return u"A modern app icon in the current Material Design 3 (Material You) style. A single "
           u"bold, simple glyph of "_s +
           simbolo +
           u", centered, filling about 55% of the canvas, built from clean geometric shapes with "
           u"soft depth: gentle gradients, a subtle long shadow and a soft highlight. Background: "
           u"a smooth full-bleed gradient from "_s +
           cor1 + u" to "_s + cor2 +
           u", edge to edge, no border, no frame, no rounded corners, no device mockup. Flat "
           u"vector illustration, crisp edges, high contrast, premium and minimal. No text, no "
           u"letters, no numbers, no words, no watermark."_s;
}

QString promptDaCapa(const QString& cena, const QString& cor1, const QString& cor2) {
    // The palette sentence needs both colours; with one missing it is left out whole, so the
    // prompt never names half a pair.
    const QString paleta =
        !cor1.isEmpty() && !cor2.isEmpty()
            ? u"Colour palette harmonious with "_s + cor1 + u" and "_s + cor2 + u". "_s
            : QString();
    return u"A wide editorial cover illustration for an app, representing: "_s + cena + u". "_s +
           paleta +
           u"Full-bleed scene filling the whole frame edge to edge, no borders, no blank areas. "
           u"Rich, polished, modern digital illustration with soft natural light, depth and a "
           u"clear focal subject; the lower third calm and uncluttered. No text, no letters, no "
           u"numbers, no logos, no watermark, no phone, no screen, no user interface."_s;
}

QString sistemaDaDescricao() {
    return u"You design app icons. Given an app, reply with JSON only: "
           u"{\"simbolo\": \"<English, 3-12 words: ONE simple, recognisable object or glyph that "
           u"stands for the app, no text, no letters>\", "
           u"\"cor1\": \"#rrggbb\", \"cor2\": \"#rrggbb\", "
           u"\"nome\": \"<the app name, as the app shows it>\", "
           u"\"frase\": \"<one short sentence in the app's language saying what it does, max 90 "
           u"characters>\", "
           u"\"cena\": \"<English, 20-45 words: a cover picture that best represents this app for "
           u"its owner — the real-world subject it serves (the salon chair and tools, the bakery "
           u"counter with fresh bread, the gym floor), a concrete scene, not a phone or screen "
           u"mockup, no people's faces in close-up, and nothing that carries writing: no signs, "
           u"menus, boards, labels, papers, charts or numbers>\"}"
           u". cor1/cor2 are the background gradient: vivid, modern, harmonious with the app's "
           u"look (use its brand colours if the request names them), with good contrast against "
           u"a white or light glyph."_s;
}

QString usuarioDaDescricao(const QString& titulo, const QString& descricao, const QString& idioma,
                           const QString& pedido) {
    // The search is case-sensitive and gives -1 without a note, in which case the whole request is
    // kept.
    const qsizetype nota = pedido.indexOf(u"[Platform note]"_s);
    // The note is cut off before the length limit applies: a note at 100 leaves 100 characters,
    // one at 3000 leaves 2500, and one at 0 leaves an empty quote.
    const QString citado = (nota < 0 ? pedido : pedido.left(nota)).left(pedidoNoMaximo);
    return u"App title: "_s + (titulo.isEmpty() ? u"(none)"_s : titulo) + u"\nApp description: "_s +
           (descricao.isEmpty() ? u"(none)"_s : descricao) + u"\nLanguage: "_s + idioma +
           u"\nWhat the person asked for:\n"_s + citado;
}
