// tolvendo_empacotar: makes the signed release package of an installed application folder.
//
//   tolvendo_empacotar nova-chave <chave.pem>        a new key pair; prints the public key
//   tolvendo_empacotar chave-publica <chave.pem>     prints the public key of a private key
//   tolvendo_empacotar <pasta> <chave.pem> <saida.zip>
//                                                    signs the folder, zips it, prints the
//                                                    "sha256" and "bytes" of the manifest
#include "assinador.h"

#include "base/erro.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTextStream>

using namespace Qt::Literals::StringLiterals;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    QTextStream saida(stdout);
    QTextStream erro(stderr);
    try {
        if (args.size() == 2 && args[0] == u"nova-chave"_s) {
            saida << Empacotador::novaChave(args[1]) << '\n';
            return 0;
        }
        if (args.size() == 2 && args[0] == u"chave-publica"_s) {
            saida << Empacotador::chavePublicaDe(args[1]) << '\n';
            return 0;
        }
        if (args.size() == 3) {
            const Empacotador::PacoteFeito feito =
                Empacotador::empacotar(args[0], args[1], args[2]);
            saida << "sha256 " << feito.sha256 << "\nbytes " << feito.bytes << '\n';
            return 0;
        }
    } catch (const std::exception& e) {
        erro << "tolvendo_empacotar: " << textoDoErro(e) << '\n';
        return 1;
    }
    erro << "uso: tolvendo_empacotar nova-chave <chave.pem>\n"
            "     tolvendo_empacotar chave-publica <chave.pem>\n"
            "     tolvendo_empacotar <pasta instalada> <chave.pem> <saida.zip>\n";
    return 2;
}
