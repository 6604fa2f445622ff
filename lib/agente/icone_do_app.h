#pragma once

#include <QByteArrayView>
#include <QString>

#include <optional>

// The app's icon and cover, the project side: whether a project still needs them, what its
// page says about it, the prompts for the image script and the tags its index pages get.
// Everything here is synchronous and never throws; the engine's side is in
// motor/depois/icone_e_capa.cpp.

// MD5 of the favicon the web template puts into new projects ("assets/molde/public/favicon.png");
// a test keeps the two together. A favicon with another digest is the person's own.
inline constexpr QByteArrayView md5DoFaviconDoMolde = "113d67707139793299871e1fe3c9657d";

// False once "public/icone-512.png" exists; else true when "public/favicon.png" is still the
// template's, or cannot be read.
bool precisaDeIcone(const QString& pasta);
// True exactly when "public/capa.jpg" does not exist.
bool precisaDeCapa(const QString& pasta);

// What the project's "index.html" says of the app, trimmed ("" when it cannot be read):
// the first title (a bare "app" in any case counts as none) and the content of the first
// description meta whose content follows its name.
struct CabecaDoApp {
    QString descricao;
    QString titulo;
};
CabecaDoApp cabecaDoApp(const QString& pasta);

// The page with the icon's tags it lacks put before its first closing head tag: the
// apple-touch-icon link, and the theme-color meta when `cor1` is a "#rrggbb" colour (the
// colour comes from a model and lands inside an attribute). None when nothing is missing or
// the page has no closing head tag.
std::optional<QString> paginaComOIcone(const QString& pagina, const QString& cor1);
// paginaComOIcone for the page `relativo` beneath the project folder `pasta`, written back
// whole. The agent shapes the folder, so the page is read and written only beneath it: a page,
// or a folder on its way, that is a link leading out is never followed, and a page that is a
// link is left as it is (writing would replace the link). A page that cannot be read or
// written, or needs nothing, is left as it is. True when it was written.
bool marcarPaginaComOIcone(const QString& pasta, const QString& relativo, const QString& cor1);

// The image prompts for the preview script.
QString promptDoIcone(const QString& simbolo, const QString& cor1, const QString& cor2);
QString promptDaCapa(const QString& cena, const QString& cor1, const QString& cor2);
// The description request: the system text, and the user text (the request quoted up to its
// first platform note, at most 2500 characters).
QString sistemaDaDescricao();
QString usuarioDaDescricao(const QString& titulo, const QString& descricao, const QString& idioma,
                           const QString& pedido);
