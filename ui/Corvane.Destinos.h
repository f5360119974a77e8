#pragma once
// Support databases as named entries ("Suporte — cliente X"): each is a settings file of the
// program's own format in the user's configuration folder, readable only by the user, so that
// the replay opens it as it opens destino.ini. A password is kept only when asked to.
#include "Corvane.ConnectionErrors.h"

#include <QList>
#include <QString>

namespace Corvane {

struct TDestino {
  QString Nome;
  QString Servidor = QStringLiteral("localhost");
  int Porta = 3050;
  QString Banco;
  QString Usuario = QStringLiteral("SYSDBA");
  QString Senha;
  bool LembrarSenha = false;
  QString Conjunto = QStringLiteral("WIN1252");
  QString Arquivo;  // the settings file, once saved

  // The connection parameters of the entry (the password as typed, remembered or not).
  QString Parametros() const;
};

class TDestinos {
public:
  TDestinos() = delete;
  static QString Pasta();                 // beside the user's settings
  static QList<TDestino> Lista();         // by name
  static TDestino Ler(const QString& aArquivo);
  // Whether aArquivo is the settings file of a named entry (one of Pasta()).
  static bool Nomeado(const QString& aArquivo);
  // Writes the entry's settings file (only the user may read it) and returns its path; a new
  // entry of an existing name replaces it. An entry read from its file keeps that file when
  // renamed, and refuses the name of another entry. Refuses an entry without name or database.
  static QString Salvar(const TDestino& aDestino);
  // Removes the entry's settings file; the last target chosen forgets it.
  static void Excluir(const TDestino& aDestino);
  // Writes the entry as the program's own config.ini, aArquivo, the password always (only the
  // user may read it): the source database of a first run. Refuses an entry without database.
  static void SalvarOrigem(const TDestino& aOrigem, const QString& aArquivo);
  // Opens and closes a connection with the entry; raises the connection's error, which names
  // the database as aLugar ("destino", or "origem" on a first run).
  static void Testar(const TDestino& aDestino, const QString& aLugar = QStringLiteral("destino"));
  // A connection error of the form: what to check named by the form's own fields.
  static TConnectionPlace Lugar(const QString& aLugar);
};

}  // namespace Corvane
