-- The blank database a new job copies (Create Blank DB): the export table
-- DOCUMENTS, whose column names the job options preset, and the batch
-- tracking table BATCHLOG. Built into BlankDB.db beside the program.
-- ID keys let a record set address one row when it changes or deletes it.

CREATE TABLE DOCUMENTS (
  ID INTEGER PRIMARY KEY,
  IMAGEPATH TEXT,
  STATUS TEXT,
  BATCHID TEXT,
  FULLTEXT TEXT,
  PAGES INTEGER,
  FIELD1 TEXT,
  FIELD2 TEXT,
  FIELD3 TEXT,
  FIELD4 TEXT,
  FIELD5 TEXT,
  FIELD6 TEXT,
  FIELD7 TEXT,
  FIELD8 TEXT,
  FIELD9 TEXT,
  FIELD10 TEXT,
  FIELD11 TEXT,
  FIELD12 TEXT,
  FIELD13 TEXT,
  FIELD14 TEXT,
  FIELD15 TEXT,
  FIELD16 TEXT,
  FIELD17 TEXT,
  FIELD18 TEXT,
  FIELD19 TEXT,
  FIELD20 TEXT,
  FIELD21 TEXT,
  FIELD22 TEXT,
  FIELD23 TEXT,
  FIELD24 TEXT,
  FIELD25 TEXT
);

CREATE TABLE BATCHLOG (
  ID INTEGER PRIMARY KEY,
  BatchID TEXT,
  Username TEXT,
  BatchStart DATETIME,
  BatchEnd DATETIME,
  BatchTime REAL,
  BatchPages INTEGER,
  Revision TEXT
);
