-- wide10 for raw JDBC on H2 in memory (run by the JDBC URL's INIT).
drop table if exists wide10;
create table wide10 (id int primary key, c_int int, c_big bigint, c_dbl double precision,
  c_num numeric(12,2), c_vc varchar(40), c_txt varchar(100), c_date date, c_ts timestamp, c_bool boolean);
insert into wide10 select x, mod(x, 1000), x * 1000000, x / 7.0, mod(x, 100000) / 100.0,
  concat('vc', x), concat('a somewhat longer text for row ', x), dateadd(day, mod(x, 3000), date '2020-01-01'),
  dateadd(second, x, timestamp '2020-01-01 00:00:00'), mod(x, 2) = 0 from system_range(1, 1000000);
